/*
 * Compares the overlapping pairs that several implementations find with a reference answer, and
 * judges each disagreement by geometry. CheckAgreement steps one shared crowd, runs a frame of
 * each implementation, takes the reference from the brute run or the x sweep, and hands both pair
 * lists to Compare. Compare asks Relate how the two squares of a differing pair lie, and either
 * tolerates the difference or words it as a fault. Relate runs a separating-axis test in double on
 * the world vertices, falling back on vertex-to-edge distances when the outlines are apart.
 */
#include "bench/agreement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <sstream>

#include "bench/impl.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"

using namespace polyglow;

namespace bench {
namespace {

struct Point {
  double x, y;
};
using Outline = std::vector<Point>;

// The distinct world vertices of the drawn outline: a closed outline repeats its first vertex
// last, which adds no edge a separating-axis test needs.
Outline WorldVertices(const iPoly& s) {
  Outline outline;
  int n = s.count;
  if (n > 1 && s.vx[0] == s.vx[n - 1] && s.vy[0] == s.vy[n - 1]) --n;
  for (int k = 0; k < n; ++k) {
    // Stored in float before widening to double: a sum taken in double would place the corner
    // slightly elsewhere and could shift a close verdict.
    const float wx = s.vx[k] + s.x;
    const float wy = s.vy[k] + s.y;
    outline.push_back({wx, wy});
  }
  return outline;
}

double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// The least, over the edge normals of `edges`, of how far the two outlines overlap along that
// normal; negative when the normal separates them.
double LeastOverlap(const Outline& edges, const Outline& a, const Outline& b) {
  double least = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k < edges.size(); ++k) {
    const Point p = edges[k];
    const Point q = edges[(k + 1) % edges.size()];
    const double length = std::hypot(q.x - p.x, q.y - p.y);
    // Two equal neighbouring vertices make an edge with no direction; dividing by its length would
    // yield NaN.
    if (length == 0) continue;
    // Unit length makes the projections below, and so the overlap, come out in pixels.
    const Point normal = {-(q.y - p.y) / length, (q.x - p.x) / length};
    double minA = std::numeric_limits<double>::infinity(), maxA = -minA;
    double minB = minA, maxB = -minA;
    for (Point v : a) minA = std::min(minA, Dot(v, normal)), maxA = std::max(maxA, Dot(v, normal));
    for (Point v : b) minB = std::min(minB, Dot(v, normal)), maxB = std::max(maxB, Dot(v, normal));
    // The shorter way to slide the two intervals apart: A on [0, 10] and B on [7, 15] give min(10
    // - 7, 15 - 0) = 3, while B on [12, 20] gives -2, a separation.
    least = std::min(least, std::min(maxA - minB, maxB - minA));
  }
  return least;
}

double PointSegmentDistance(Point v, Point p, Point q) {
  const Point d = {q.x - p.x, q.y - p.y};
  const double lengthSquared = Dot(d, d);
  // A segment of zero length counts as the point p.
  double t = lengthSquared > 0 ? Dot({v.x - p.x, v.y - p.y}, d) / lengthSquared : 0;
  // Beyond either end of the segment, the nearest point is that end.
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(v.x - (p.x + t * d.x), v.y - (p.y + t * d.y));
}

// Between two disjoint convex outlines the nearest points include a vertex of one of them.
double OutlineDistance(const Outline& a, const Outline& b) {
  double least = std::numeric_limits<double>::infinity();
  // Both directions are measured, because the nearest vertex may belong to either outline.
  for (int side = 0; side < 2; ++side) {
    const Outline& from = side == 0 ? a : b;
    const Outline& to = side == 0 ? b : a;
    for (Point v : from)
      for (size_t k = 0; k < to.size(); ++k)
        least = std::min(least, PointSegmentDistance(v, to[k], to[(k + 1) % to.size()]));
  }
  return least;
}

// Every vertex of `inner` on or inside `outer`, within the tolerance.
bool Within(const Outline& inner, const Outline& outer, double tolerance) {
  // The outline's winding decides which side of each edge is inside.
  double area = 0;
  for (size_t k = 0; k < outer.size(); ++k) {
    const Point p = outer[k], q = outer[(k + 1) % outer.size()];
    // Sums to twice the signed area; just its sign is used.
    area += p.x * q.y - q.x * p.y;
  }
  const double inside = area > 0 ? 1 : -1;
  for (Point v : inner) {
    for (size_t k = 0; k < outer.size(); ++k) {
      const Point p = outer[k], q = outer[(k + 1) % outer.size()];
      const double length = std::hypot(q.x - p.x, q.y - p.y);
      if (length == 0) continue;
      // The cross product over the edge length is the signed distance of v from the edge's line,
      // so the tolerance applies in pixels. Multiplying by `inside` makes inner points positive
      // for either winding.
      const double side = ((q.x - p.x) * (v.y - p.y) - (q.y - p.y) * (v.x - p.x)) / length;
      if (side * inside < -tolerance) return false;
    }
  }
  return true;
}

std::string Describe(const std::vector<iPoly*>& shapes, Pair pair) {
  const iPoly& a = *shapes[PairFirst(pair)];
  const iPoly& b = *shapes[PairSecond(pair)];
  const Relation relation = Relate(a, b);
  // Indexed by Relation::Kind, so the order must follow the enum.
  static const char* const kinds[] = {"apart", "touching", "overlapping", "contained"};
  std::ostringstream out;
  // Nine significant digits are enough to recover a float exactly, so a logged position can be
  // reproduced.
  out.precision(9);
  out << "(" << PairFirst(pair) << ", " << PairSecond(pair) << "): " << kinds[relation.kind]
      << ", gap " << relation.gap << " px; shape " << PairFirst(pair) << " at (" << a.x << ", "
      << a.y << ") angle " << a.angle << ", shape " << PairSecond(pair) << " at (" << b.x << ", "
      << b.y << ") angle " << b.angle;
  return out.str();
}

}  // namespace

Relation Relate(const iPoly& a, const iPoly& b, double tolerance) {
  const Outline outlineA = WorldVertices(a);
  const Outline outlineB = WorldVertices(b);
  // Fewer than three vertices enclose no area; such a pair counts as apart, which Compare does not
  // tolerate.
  if (outlineA.size() < 3 || outlineB.size() < 3) return {Relation::APART, 0};
  // If two convex outlines can be separated, an edge normal of one of them does it, so the edges
  // of both are tried.
  const double overlap = std::min(LeastOverlap(outlineA, outlineA, outlineB),
                                  LeastOverlap(outlineB, outlineA, outlineB));
  Relation relation;
  // The gap along a normal can understate the distance: squares 3 apart in x and 4 in y, corner to
  // corner, show 4 on the axes but are 5 apart.
  relation.gap = overlap < 0 ? OutlineDistance(outlineA, outlineB) : -overlap;
  // Tested before the sign, so that a slight penetration counts as touching too: with tolerance
  // 0.05, a gap of -0.03 is TOUCHING.
  if (std::abs(relation.gap) < tolerance)
    relation.kind = Relation::TOUCHING;
  else if (relation.gap > 0)
    relation.kind = Relation::APART;
  else if (Within(outlineA, outlineB, tolerance) || Within(outlineB, outlineA, tolerance))
    relation.kind = Relation::CONTAINED;
  else
    relation.kind = Relation::OVERLAPPING;
  return relation;
}

Difference Compare(const std::vector<iPoly*>& shapes, const std::vector<Pair>& reference,
                   const std::vector<Pair>& answer, bool strict, double tolerance) {
  std::vector<Pair> missing, extra;
  // Both lists must be sorted in ascending order for the set differences to work. A pair listed
  // twice in the answer but once in the reference turns up in `extra`.
  std::set_difference(reference.begin(), reference.end(), answer.begin(), answer.end(),
                      std::back_inserter(missing));
  std::set_difference(answer.begin(), answer.end(), reference.begin(), reference.end(),
                      std::back_inserter(extra));
  Difference difference;
  for (int side = 0; side < 2; ++side) {
    for (Pair pair : side == 0 ? missing : extra) {
      const iPoly& a = *shapes[PairFirst(pair)];
      const iPoly& b = *shapes[PairSecond(pair)];
      const Relation::Kind kind = Relate(a, b, tolerance).kind;
      if (!strict && (kind == Relation::TOUCHING || kind == Relation::CONTAINED)) {
        ++difference.tolerated;
        continue;
      }
      difference.faults.push_back((side == 0 ? "misses " : "adds ") + Describe(shapes, pair));
    }
  }
  return difference;
}

bool CheckAgreement(int shapes, int frames, std::ostream& log) {
  Crowd crowd(shapes);
  const bool bruteRuns = shapes <= BRUTE_MAX_SHAPES;
  std::vector<std::string_view> names;
  std::vector<std::unique_ptr<Impl>> impls;
  for (std::string_view name : ImplNames()) {
    if (name == "brute" && !bruteRuns) continue;
    if (auto impl = MakeImpl(name, crowd)) {
      // Names and implementations are added together, so that index k means the same one in
      // `names`, `impls` and `tolerated`.
      names.push_back(name);
      impls.push_back(std::move(impl));
    }
  }
  Impl* brute = nullptr;
  for (size_t k = 0; k < impls.size(); ++k)
    if (names[k] == "brute") brute = impls[k].get();
  std::vector<int> tolerated(impls.size(), 0);
  std::vector<Pair> reference, answer;
  std::vector<uint8_t> drawnWhite, ownHits;
  BroadPhase pass(BroadPhase::OVER_ZONE_TABLE);
  bool agreed = true;
  // Records the fault and carries on, so that one run logs the faults of all frames.
  auto fail = [&](int frame, std::string_view who, const std::string& what) {
    log << "agreement FAILED, " << shapes << " shapes, frame " << frame << ": " << who << " "
        << what << "\n";
    agreed = false;
  };

  for (int frame = 1; frame <= frames; ++frame) {
    crowd.Step();
    for (auto& impl : impls) impl->Frame();
    // The every-pair answer, from the brute run itself where it runs. Each implementation that
    // reads the shapes has applied the motion; applying it again changes nothing.
    crowd.Apply();
    if (brute)
      brute->Pairs(&reference);
    else
      SweptPairs(crowd, &reference);

    // The broad phase flags a shape exactly when its own turn hits; the pairs read from the
    // zone table it filed must say the same of every shape.
    pass.Update(crowd.head());
    drawnWhite.assign(pass.Hits().begin(), pass.Hits().end());
    ZonePairs(crowd, &answer, &ownHits);
    if (drawnWhite != ownHits)
      fail(frame, "polyglow", "draws other shapes white than it finds hits for");

    for (size_t k = 0; k < impls.size(); ++k) {
      if (names[k] == "brute") continue;
      impls[k]->Pairs(&answer);
      // Where Collide decides, the same test on the same shapes must give the same pairs, so even
      // a touching pair is a fault.
      const bool strict = DecidedByCollide(names[k]);
      const double tolerance = names[k] == "box2d" ? BOX2D_TOUCH_TOLERANCE : TOUCH_TOLERANCE;
      const Difference difference = Compare(crowd.shapes(), reference, answer, strict, tolerance);
      for (const std::string& fault : difference.faults) fail(frame, names[k], fault);
      tolerated[k] += difference.tolerated;
    }
  }

  // The reference still holds the last frame's pairs here. With zero frames the loop is skipped,
  // and the check succeeds with 0 pairs.
  if (agreed) {
    log << "agreement, " << shapes << " shapes, " << frames << " frames: " << reference.size()
        << " overlapping pairs in the last frame, by " << (brute ? "brute" : "the x sweep")
        << "; identical:";
    // A strict difference is always a fault, so reaching this point without one proves these
    // answers identical.
    for (size_t k = 0; k < impls.size(); ++k)
      if (names[k] != "brute" && DecidedByCollide(names[k])) log << " " << names[k];
    // The counts are summed over the frames: a pair that differs for ten frames adds ten.
    // Tolerated contained pairs are included.
    for (size_t k = 0; k < impls.size(); ++k)
      if (!DecidedByCollide(names[k]))
        log << "; " << names[k] << " " << tolerated[k] << " touching pairs apart";
    log << "\n";
  }
  return agreed;
}

}  // namespace bench
