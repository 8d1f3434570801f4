// The agreement check: before anything is timed, every implementation must find the same
// overlapping pairs as polyglow's every-pair run, the peers up to pairs that merely touch.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "bench/workload.h"

namespace polyglow {
class iPoly;
}  // namespace polyglow

namespace bench {

/// How far apart two squares may be and still count as merely touching, in pixels. The peers
/// build their corners from the position and the angle, where polyglow turns its float offsets
/// a degree at a time, which puts corners a few thousandths of a pixel apart in the largest
/// world (float coordinates near 32,768 are 0.004 apart).
inline constexpr double TOUCH_TOLERANCE = 0.05;
/// Box2D keeps a skin of 0.01 m around every polygon, 0.1 pixels at the benchmark's 10 pixels
/// a metre, and reports two squares as overlapping up to twice that apart.
inline constexpr double BOX2D_TOUCH_TOLERANCE = 0.2 + TOUCH_TOLERANCE;

/// How two squares lie relative to each other, computed in double from polyglow's own world
/// vertices (offset + position rounded to float, as Collide forms them).
struct Relation {
  enum Kind { APART, TOUCHING, OVERLAPPING, CONTAINED };
  Kind kind = APART;
  /// The distance between the outlines when apart, minus the penetration depth otherwise.
  double gap = 0;
};
/// For convex closed outlines (the demo's squares).
Relation Relate(const polyglow::iPoly& a, const polyglow::iPoly& b,
                double tolerance = TOUCH_TOLERANCE);

/// Pairs in which two answers differ. `strict`: any difference counts; otherwise pairs that
/// merely touch (within `tolerance`), or where one square lies within the other (no edges cross
/// there, which Collide by design does not report), are tolerated and only counted.
struct Difference {
  std::vector<std::string> faults;
  int tolerated = 0;
};
/// Pair indices refer to `shapes`.
Difference Compare(const std::vector<polyglow::iPoly*>& shapes, const std::vector<Pair>& reference,
                   const std::vector<Pair>& answer, bool strict,
                   double tolerance = TOUCH_TOLERANCE);

/// Builds a crowd of `shapes`, moves it `frames` frames and compares, every frame: polyglow's
/// pass with the pairs read from its zone table, and every implementation whose pairs Collide
/// decides with the every-pair answer (exactly), and each available peer with that answer (up
/// to touching pairs). Writes one summary line,
/// or every fault, to `log`; true when nothing but tolerated differences turned up.
bool CheckAgreement(int shapes, int frames, std::ostream& log);

}  // namespace bench
