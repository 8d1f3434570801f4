// The collision implementations the benchmark compares. Each one does, in its Frame, the whole
// step from "positions and angles changed" (the crowd's targets) to "every overlapping pair
// known": its own pose update, broad phase and narrow phase, for every shape of the crowd, and
// can then tell which pairs of shapes it found overlapping.
//
// - polyglow: the demo's own steps, the zone table and the collision pass;
// - grid: a plain integer grid of the same 40-pixel cells over polyglow's own shapes, feeding
//   Collide: the broad phase's floor on polyglow's data layout and pose update, not the frame's;
// - flat: the frame's floor, flat arrays in cell order from the targets to the pairs, the same
//   rotation and edge test;
// - chipmunk, box2d: each library as its user gets it, its own shapes and narrow phase;
// - chipmunk-broad, box2d-broad: each library's broad phase alone, feeding polyglow's Collide;
// - brute: every pair by Collide, the reference.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "bench/workload.h"

namespace bench {

class Impl {
 public:
  virtual ~Impl() = default;
  /// One frame's work from the crowd's current targets (see Crowd::Step) to its pairs.
  virtual void Frame() = 0;
  /// The overlapping pairs the last Frame found, each once, sorted. Not part of the timed work.
  virtual void Pairs(std::vector<Pair>* pairs) = 0;
};

/// Every implementation, in the order the benchmark reports them.
const std::vector<std::string_view>& ImplNames();
/// False for an unknown name, or a peer whose library was not found when the build was
/// configured.
bool ImplAvailable(std::string_view name);
/// Whether the implementation's pairs are decided by polyglow's Collide, and so must be
/// exactly the every-pair answer.
bool DecidedByCollide(std::string_view name);
/// The implementation over `crowd`, which must outlive it; null for an unknown or unavailable
/// name. A peer copies the crowd into its own structures here, once.
std::unique_ptr<Impl> MakeImpl(std::string_view name, Crowd& crowd);

/// Above this many shapes the every-pair run is left out: at 30,100 shapes it makes 453 million
/// Collide calls a frame.
inline constexpr int BRUTE_MAX_SHAPES = 3010;

/// The cell side of the grid and of Chipmunk's spatial hash, the demo's zone side.
inline constexpr float CELL_SIZE = 40;

// One factory per implementation; the peers' return null when compiled out.
std::unique_ptr<Impl> MakePolyglow(Crowd& crowd);
std::unique_ptr<Impl> MakeGrid(Crowd& crowd);
std::unique_ptr<Impl> MakeFlat(Crowd& crowd);
std::unique_ptr<Impl> MakeBrute(Crowd& crowd);
std::unique_ptr<Impl> MakeBox2D(Crowd& crowd, bool broadOnly);
std::unique_ptr<Impl> MakeChipmunk(Crowd& crowd, bool broadOnly);

/// polyglow's narrow phase on a candidate pair, as the collision pass tests it: once, in the
/// turn of the shape that comes first in the chain (the smaller index).
inline bool CollidePair(const Crowd& crowd, uint32_t a, uint32_t b) {
  const std::vector<polyglow::iPoly*>& shapes = crowd.shapes();
  return a < b ? shapes[a]->Collide(*shapes[b], 0) != 0 : shapes[b]->Collide(*shapes[a], 0) != 0;
}

/// The tight axis-aligned box of a shape's active outline in world coordinates, what a peer's
/// broad phase is given for the broad-phase-only rows.
struct Box {
  float minX, minY, maxX, maxY;
};
Box OutlineBox(polyglow::iPoly& shape);

/// polyglow's pairs after a Partition, read from the zone table as the collision pass reads it:
/// every shape against the shapes of the 3 x 3 zones around its own, by Collide, a pair
/// counting when either side's Collide hits. `selfHits`, when given, receives per shape 1 when
/// its own Collide hit some shape, which is exactly what the collision pass draws white.
void ZonePairs(const Crowd& crowd, std::vector<Pair>* pairs, std::vector<uint8_t>* selfHits);

/// Every pair by Collide, skipping pairs whose origins lie further apart in x or in y than two
/// bounding radii: Collide's circle test rejects those, so the result is that of the plain
/// every-pair run at a fraction of the cost. The reference for crowds too large for that run.
/// Reads the shapes as they stand: Apply the crowd first.
void SweptPairs(const Crowd& crowd, std::vector<Pair>* pairs);

}  // namespace bench
