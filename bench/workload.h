// The benchmark workload: the demo's crowd at a chosen size, in a world scaled so that the
// density stays the demo's, moved frame by frame exactly as the demo moves it.
#pragma once

#include <cstdint>
#include <numbers>
#include <vector>

#include "app/demo.h"
#include "platform/object.h"
#include "shapes/ipoly.h"

namespace bench {

/// The demo's 1024 x 768 scaled by sqrt(shapes / 301), each side rounded to the nearest pixel:
/// the demo's own world for that crowd.
using World = demo::WorldSize;
using demo::ScaledWorld;

/// Where a shape stands once this frame's motion is done, as demo::Drift and demo::Pin leave
/// it: the position rounded to float and wrapped (the head's pinned to the pointer), and the
/// angle in degrees. This is what changes from frame to frame; each implementation turns it
/// into its own pose, in its timed frame.
using Target = polyglow::ShapePose;

/// The demo's crowd: the shared generator reset, the prototype built, `shapes` copies drawn
/// into the scaled world. Index i is the i-th shape from the head of the shape chain, the
/// head (the shape pinned to the pointer) being 0.
class Crowd {
 public:
  explicit Crowd(int shapes);
  ~Crowd();
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  /// The random half of one frame of the demo's motion, untimed: the steps drawn as Drift
  /// draws them (same generator, same order) and the targets worked out from them. The shapes
  /// themselves stay where they are until Apply.
  void Step();
  /// The other half, which every implementation that reads the shapes times as its own pose
  /// update: each shape placed and turned to its target by the same calls Drift and Pin make,
  /// so the shapes end bit for bit where the demo's frame leaves them. A second call before
  /// the next Step changes nothing.
  void Apply() { Apply(0, shapes_.size()); }
  /// Apply for the shapes [begin, end) alone: each shape's pose is its own, so ranges may be
  /// applied on different threads.
  void Apply(size_t begin, size_t end);
  /// Step, then Apply: the demo's whole motion.
  void Move() {
    Step();
    Apply();
  }

  int size() const { return static_cast<int>(shapes_.size()); }
  World world() const { return world_; }
  float pointerX() const { return static_cast<float>(world_.width / 2); }
  float pointerY() const { return static_cast<float>(world_.height / 2); }
  polyglow::iPoly* head() const { return head_.get(); }
  const std::vector<polyglow::iPoly*>& shapes() const { return shapes_; }
  /// Per shape, where the last Step put it; before any Step, where it was built.
  const std::vector<Target>& targets() const { return targets_; }
  /// Per shape, whether the last Step wrapped it to the far edge or pinned it (a jump rather
  /// than a drift, as a body placed by hand rather than moved by its velocity).
  const std::vector<uint8_t>& jumped() const { return jumped_; }

 private:
  World world_;
  polyglow::Ref<polyglow::iPoly> prototype_;
  polyglow::Ref<polyglow::iPoly> head_;
  std::vector<polyglow::iPoly*> shapes_;
  std::vector<Target> targets_;
  std::vector<uint8_t> jumped_;
};

/// Degrees to radians, in double, for the peers that take a turn in radians.
inline double Radians(float degrees) { return degrees * (std::numbers::pi / 180); }

/// An unordered pair of shape indices, the smaller index in the high half, so that sorting
/// pairs orders them by their first index and then by their second.
using Pair = uint64_t;
inline Pair MakePair(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t{a} << 32) | b : (uint64_t{b} << 32) | a;
}
inline uint32_t PairFirst(Pair p) { return static_cast<uint32_t>(p >> 32); }
inline uint32_t PairSecond(Pair p) { return static_cast<uint32_t>(p); }
/// Sorts and removes repeats: a pair found from both sides counts once.
void Normalize(std::vector<Pair>* pairs);

}  // namespace bench
