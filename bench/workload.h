// The benchmark workload: the demo's crowd at a chosen size, in a world scaled so that the
// density stays the demo's, moved frame by frame exactly as the demo moves it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"
#include "shapes/ipoly.h"

namespace bench {

/// The demo's 1024 x 768 scaled by sqrt(shapes / 301), each side rounded to the nearest pixel.
struct World {
  int width = 0;
  int height = 0;
};
World ScaledWorld(int shapes);

/// Where a square stands, for libraries that take a position and a rotation instead of
/// rotated vertices. cos and sin are read off the square's first edge, which the prototype
/// builds along +x, so they describe the stored offsets exactly rather than the angle field
/// those offsets were turned from.
struct Pose {
  double x = 0;
  double y = 0;
  double cos = 1;
  double sin = 0;
  double radians = 0;
};

/// The demo's crowd: the shared generator reset, the prototype built, `shapes` copies drawn
/// into the scaled world. Index i is the i-th shape from the head of the shape chain, the
/// head (the shape pinned to the pointer) being 0.
class Crowd {
 public:
  explicit Crowd(int shapes);
  ~Crowd();
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  /// One frame of the demo's motion: drift, wrap and turn every shape, then pin the head to
  /// the pointer. The pointer stays at the world's centre.
  void Step();
  /// Refreshes poses() from the shapes' current offsets and positions.
  void UpdatePoses();
  /// Step, then UpdatePoses.
  void Move() {
    Step();
    UpdatePoses();
  }

  int size() const { return static_cast<int>(shapes_.size()); }
  World world() const { return world_; }
  float pointerX() const { return static_cast<float>(world_.width / 2); }
  float pointerY() const { return static_cast<float>(world_.height / 2); }
  iPoly* head() const { return head_.get(); }
  const std::vector<iPoly*>& shapes() const { return shapes_; }
  const std::vector<Pose>& poses() const { return poses_; }

 private:
  World world_;
  Ref<iPoly> prototype_;
  Ref<iPoly> head_;
  std::vector<iPoly*> shapes_;
  std::vector<Pose> poses_;
};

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
