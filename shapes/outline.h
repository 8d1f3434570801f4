// Plain views of a shape's outlines for the loops that walk them.
//
// The vertex count of a view is clamped to the lengths of its arrays (and to 0 from below), so a
// count or ccount written by hand past the arrays makes a loop stop short instead of reading
// outside them. The operations keep every array at least as long as its count, so the clamp
// never changes a result for a shape they built.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "shapes/ipoly.h"

namespace shapes {

struct Outline {
  float* x;
  float* y;
  /// Edge flags of the drawn outline; null on a collision outline, which has none.
  const float* flags;
  int32_t n;
};

inline int32_t ClampedCount(int32_t count, std::size_t length) {
  if (count <= 0) return 0;
  return static_cast<int32_t>(std::min(static_cast<std::size_t>(count), length));
}

inline Outline DrawnOutline(iPoly& shape) {
  const std::size_t length = std::min({shape.vx.size(), shape.vy.size(), shape.visible.size()});
  return {shape.vx.data(), shape.vy.data(), shape.visible.data(),
          ClampedCount(shape.count, length)};
}

inline Outline CollisionOutline(iPoly& shape) {
  const std::size_t length = std::min(shape.cvx.size(), shape.cvy.size());
  return {shape.cvx.data(), shape.cvy.data(), nullptr, ClampedCount(shape.ccount, length)};
}

/// The collision outline when ccount != 0, else the drawn outline.
inline Outline ActiveOutline(iPoly& shape) {
  return shape.ccount != 0 ? CollisionOutline(shape) : DrawnOutline(shape);
}

}  // namespace shapes
