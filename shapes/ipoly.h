// iPoly: the polygon shape. Its vertices are stored as offsets from (x, y), already rotated by
// `angle` and scaled by `scale`; two outlines (drawn, and an optional collision outline) and three
// link fields through which the shape chain, the zone chains and the free list run.
//
// Units: window pixels with y growing downwards, angles in degrees (a positive turn is clockwise
// on screen), colours as 0xAARRGGBB. Float is float, Double is double, Int is int32_t.
//
// An outline is an open chain: edge i joins vertex i - 1 to vertex i, for i = 1 .. n - 1; a closed
// polygon repeats its first vertex as its last. An outline of fewer than two vertices has no
// edges, so it is never drawn and never collides.
//
// The active outline is the collision outline (cvx, cvy, ccount) when ccount != 0, else the drawn
// outline (vx, vy, visible, count). Bounding radius and collision tests use the active outline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/api.h"
#include "platform/object.h"

namespace platform {
class Image;
}

namespace polyglow {

class THashTable;
struct ZoneFiling;

class POLYGLOW_API iPoly final : public Object {
 public:
  // Fields. The ones the collision pass reads for every shape of a zone chain (x, y, radius,
  // the zone link) come first, beside the object's vtable pointer and count, then the
  // shape link and the key that Partition reads, then the outline arrays that Collide reads: a walk
  // over a chain touches one or two cache lines of each shape instead of three, which matters
  // once the shapes no longer fit the caches. Destruction releases the links in the order
  // ~iPoly gives.

  float x = 0;
  float y = 0;
  /// Bounding radius about (x, y) of the active outline, plus 1; 0 means not yet computed.
  float radius = 0;
  int32_t count = 0;
  int32_t ccount = 0;
  /// True from Remove until the Create that takes the shape back. The list's tail has a null
  /// nextFreePoly like a shape off the list, so only this flag tells Remove that a second call
  /// would link the shape to itself. Here rather than with the other fields of the free list,
  /// where it would take a word of its own.
  bool onFreeList = false;
  /// Next shape on the same zone chain.
  Ref<iPoly> nextZoneiPoly;
  /// Next shape on the shape chain.
  Ref<iPoly> nextiPoly;
  /// Zone key of the zone the last Partition filed this shape under.
  Text key;
  /// Drawn outline: x and y offsets, and per vertex an edge flag (entry i non-zero: the edge
  /// that ends at vertex i exists). The three arrays share one length, at least `count`, >= 4.
  std::vector<float> vx, vy, visible;
  /// Collision outline offsets; one common length, at least `ccount`, >= 4. No edge flags.
  std::vector<float> cvx, cvy;
  /// Next shape on the free list; null when the shape is not on it.
  Ref<iPoly> nextFreePoly;
  /// Rotation in degrees already applied to the stored offsets; never reduced to [0, 360).
  float angle = 0;
  /// Scale factor already applied to the stored offsets.
  float scale = 0;
  /// 0xAARRGGBB; drawing uses only the low 24 bits.
  int32_t color = 0;
  /// Blend mode, alpha and line width: set and copied, read by no drawing operation.
  int32_t blend = 0;
  float alpha = 0;
  float width = 0;

  /// A fresh shape: every field 0 or null, five arrays of four zeros.
  iPoly();
  /// Releases the links without recursion, so that a chain of a million shapes is torn down
  /// in constant stack depth.
  ~iPoly() override;

  // Operations, in the class's slot order.

  /// A shape ready to receive vertices, taken from the free list when it is not empty.
  /// Arrays shorter than the capacities are replaced by zero-filled ones of that length; longer
  /// ones are kept with their contents. Resets count, ccount, radius, angle to 0, scale to 1,
  /// x and y to 200, color to white, blend to 3, alpha to 1, width to 20; keeps the links.
  static Ref<iPoly> Create(int32_t outlineCapacity, int32_t collisionCapacity);
  /// Hands the shape back to the free list. A shape already on the list stays where it is.
  int32_t Remove();
  /// Appends a drawn vertex; the fourth argument is accepted and ignored.
  int32_t AddVertex(float px, float py, int32_t edgeFlag, int32_t ignored);
  int32_t AddCollisionVertex(float px, float py);
  /// A new shape with deep copies of both outlines and the placement and appearance fields
  /// (radius included); links null, as Create leaves them.
  Ref<iPoly> Duplicate();
  /// Draws the drawn outline as glow lines in the colour of the low 24 bits of `color`.
  int32_t Draw();
  int32_t SetPosition(float px, float py);
  /// Turns both outlines in place to the absolute rotation `a` (degrees).
  int32_t SetRotation(float a);
  /// Scales both outlines in place to the absolute scale `s`. A scale of 0 or a non-finite one
  /// leaves the shape unchanged.
  int32_t SetScale(float s);
  /// SetRotation and SetScale in one pass; unchanged when `s` is 0 or either is not finite.
  int32_t SetTransform(float a, float s);
  /// Raises `radius` to 1 + the largest distance of an active-outline vertex; never lowers it.
  int32_t CalcRadius();
  /// How far the active outline reaches beyond the line (x1, y1)-(x2, y2), seen from the
  /// reference point: 0 if not at all, else the largest vertex-to-segment distance.
  float InsideDistance(float x1, float y1, float x2, float y2, float refX, float refY);
  /// 1.0 when the bounding circles overlap (strictly), else 0.0; computes a zero radius first.
  float CircleOverlap(iPoly& other);
  /// 1 when an edge of this shape properly crosses an edge of `other`; 0 for the same object.
  /// With recordEdges != 0 the two crossing edges are written to hitEdgeA and hitEdgeB.
  int32_t Collide(iPoly& other, int32_t recordEdges);
  /// 1 when an edge of the active outline properly crosses the segment; no circle test, and
  /// edge flags are not consulted.
  int32_t CollideLine(float x1, float y1, float x2, float y2);
  /// 0 when (px, py) is not beyond the line from (refX, refY), else its squared distance to
  /// the segment.
  static float OtherSide(float x1, float y1, float x2, float y2, float slope, float px, float py,
                         float refX, float refY);
  /// The SQUARED distance from (px, py) to the segment (x1, y1)-(x2, y2).
  static double DistanceToLineSegment(double x1, double y1, double x2, double y2, double px,
                                      double py);
  /// 1 when the segments properly cross (touching is not crossing); then the crossing point on
  /// the first segment is stored in intersectX, intersectY.
  static int32_t Intersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4);
  /// Plots a circle outline by the midpoint algorithm, repeated points included.
  static int32_t DrawCircle(int32_t cx, int32_t cy, int32_t r);
  /// A soft line of light from (x1, y1) to (x2, y2) drawn from the glow image, `w` the width
  /// factor (0.6 for shapes); with caps != 0 a half-disc cap closes each end.
  static int32_t GlowLine(float x1, float y1, float x2, float y2, float w, int32_t caps);
  /// Direction from the first point to the second, degrees in [0, 360), towards +y.
  static float GetAngle2D(float x1, float y1, float x2, float y2);
  static float GetDistance2D(float x1, float y1, float x2, float y2);
  /// Files every shape of the chain from `head` under its zone key in the zone table. With
  /// `filing`, also notes there every shape's figures and zone, in chain order, for the broad
  /// phase (shapes/broad_phase.h). With `stop`, asks it every few thousand shapes and ends
  /// when it answers true, the shapes after the last filed left unfiled (`filing` says so).
  static int32_t Partition(iPoly* head, ZoneFiling* filing = nullptr, bool (*stop)() = nullptr);
  /// Draws the dim zone grid over the whole graphics.
  static int32_t DrawGrid();
};

/// Where SetPosition and SetRotation put a shape: its position and its rotation in degrees.
struct ShapePose {
  float x = 0;
  float y = 0;
  float angle = 0;
};

/// shapes[k]->SetPosition(poses[k].x, poses[k].y), then shapes[k]->SetRotation(poses[k].angle),
/// for every k below `count`, in that order: the same shapes, bit for bit, as those calls
/// leave them. A crowd's pose update in one call, which fetches the shapes ahead into the
/// cache as it goes; each shape's pose is its own, so parts of a crowd may be posed on
/// different threads.
POLYGLOW_API void ApplyPoses(iPoly* const* shapes, const ShapePose* poses, std::size_t count);

// Module-level state shared by the shape operations; one thread, none of it reentrant.

/// Head of the free list.
extern POLYGLOW_API Ref<iPoly> firstFreePoly;
/// Crossing point of the last Intersect that returned 1; (0, 0) before the first.
extern POLYGLOW_API float intersectX;
extern POLYGLOW_API float intersectY;
/// World endpoints (x1, y1, x2, y2) of the two edges of the last crossing that Collide was
/// asked to record: hitEdgeA for the shape whose Collide ran, hitEdgeB for the other.
extern POLYGLOW_API std::array<float, 4> hitEdgeA;
extern POLYGLOW_API std::array<float, 4> hitEdgeB;
/// The zone table: zone key -> first shape of that zone's chain. Made by the driver at start-up;
/// Partition makes it itself if nobody has.
extern POLYGLOW_API Ref<THashTable> zoneTable;
/// The glow image that GlowLine draws from; loaded by the driver at start-up.
extern platform::Image* glowImage;

}  // namespace polyglow
