// The soak: the frame loop's work on the demo's crowd, without a window, for as many frames as
// asked, with the crowd and the memory watched after every frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/demo.h"
#include "shapes/ipoly.h"

namespace soak {

/// From this frame on the memory figure must stay flat.
inline constexpr int64_t SETTLE_FRAME = 1000;

/// How far the figure may rise above its value at SETTLE_FRAME. A steady frame allocates
/// nothing that outlives it, but three things may still grow once a frame fills more zones than
/// any frame before it: the zone table's slots (1,024 of 8 bytes once 256 zones are filled,
/// against 512 at fewer: +4 KiB), its entries kept for reuse (at most one per shape, 301 of
/// 56 bytes: +16.5 KiB) and the list that keeps them (its array doubles once more: +2 KiB).
/// All three together stay under 32 KiB; a leak of one text or one entry a frame passes it
/// within a thousand frames.
inline constexpr int64_t MEMORY_SLACK = 32 * 1024;

struct Options {
  int64_t frames = 50000;
  /// Peak resident memory allowed, in KiB; 0 leaves it unchecked (sanitizer builds, whose
  /// shadow memory and quarantine dwarf the program's own).
  int64_t maxResidentKb = 64 * 1024;
};

struct Report {
  int64_t frames = 0;
  double seconds = 0;
  /// Shapes drawn white, summed over the frames: the pass finds its collisions.
  int64_t hits = 0;
  /// The memory figure after frame SETTLE_FRAME, and the highest after it; -1 when the run
  /// was too short.
  int64_t memoryAtSettle = -1;
  int64_t memoryHighAfterSettle = -1;
  /// getrusage's ru_maxrss at the end, KiB.
  int64_t peakResidentKb = 0;
  /// The first broken rule with its frame; empty when every rule held.
  std::string failure;
};

/// One frame's work, the demo's own between the two clock readings, with the pointer at (0, 0)
/// and the collision pass drawing nothing.
void Frame(const demo::World& world, std::vector<uint8_t>* hits);

/// Watches a crowd of the demo's size from the moment it is built.
class Watcher {
 public:
  Watcher(polyglow::iPoly* head, int width, int height);

  /// The first rule the crowd breaks after `frame` frames, or empty:
  /// - the chain keeps its shapes in their order, and the head sits at the pointer;
  /// - every other shape is finite, in [0, width + 2) x [0, height + 2): a step is under 2
  ///   pixels and a shape wraps once its origin is beyond the edge;
  /// - each frame the angle becomes exactly the float sum angle + 1, which stops changing from
  ///   2^24 on;
  /// - below 2^24 the angle is the start angle plus one degree per frame, within one unit in
  ///   its last place: adding 1 is exact inside a binade, and each crossing into the next one
  ///   rounds by at most half of that binade's unit, which sums to less than one unit of the
  ///   binade reached.
  std::string Check(polyglow::iPoly* head, int64_t frame);

 private:
  int width_;
  int height_;
  std::vector<const polyglow::iPoly*> shapes_;
  std::vector<float> startAngles_;
  std::vector<float> lastAngles_;
};

/// Builds the demo's crowd from a fresh generator on a 1024 x 768 screen and runs the frames.
Report Run(const Options& options);

/// The report in one line.
std::string Describe(const Report& report, const Options& options);

}  // namespace soak
