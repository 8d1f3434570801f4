// Shapes built the way the demo builds them, and a snapshot for "nothing changed" checks.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "shapes/ipoly.h"

namespace shapes_test {

/// The demo's prototype: a 20 x 20 square of five vertices, the first repeated to close it,
/// every edge flag 1, placed at (x, y).
inline polyglow::Ref<polyglow::iPoly> MakeSquare(float x, float y, float half = 10.0f) {
  polyglow::Ref<polyglow::iPoly> shape = polyglow::iPoly::Create(0, 0);
  const float corners[5][2] = {
      {-half, -half}, {half, -half}, {half, half}, {-half, half}, {-half, -half}};
  for (const auto& corner : corners) shape->AddVertex(corner[0], corner[1], 1, -1);
  shape->SetPosition(x, y);
  return shape;
}

/// A shape at (0, 0) with the given drawn vertices, all flags 1 unless `flags` says otherwise.
inline polyglow::Ref<polyglow::iPoly> MakeOutline(
    const std::vector<std::pair<float, float>>& vertices, const std::vector<int32_t>& flags = {}) {
  polyglow::Ref<polyglow::iPoly> shape = polyglow::iPoly::Create(0, 0);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    shape->AddVertex(vertices[i].first, vertices[i].second, i < flags.size() ? flags[i] : 1, -1);
  }
  shape->SetPosition(0.0f, 0.0f);
  return shape;
}

/// Every value field of a shape, compared bit for bit (so NaNs compare equal to themselves).
struct Snapshot {
  std::vector<float> vx, vy, visible, cvx, cvy;
  int32_t count, ccount, color, blend;
  float radius, angle, scale, x, y, alpha, width;

  explicit Snapshot(const polyglow::iPoly& s)
      : vx(s.vx),
        vy(s.vy),
        visible(s.visible),
        cvx(s.cvx),
        cvy(s.cvy),
        count(s.count),
        ccount(s.ccount),
        color(s.color),
        blend(s.blend),
        radius(s.radius),
        angle(s.angle),
        scale(s.scale),
        x(s.x),
        y(s.y),
        alpha(s.alpha),
        width(s.width) {}

  static uint32_t Bits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
  }
  static bool Same(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (Bits(a[i]) != Bits(b[i])) return false;
    }
    return true;
  }
  friend bool operator==(const Snapshot& a, const Snapshot& b) {
    return Same(a.vx, b.vx) && Same(a.vy, b.vy) && Same(a.visible, b.visible) &&
           Same(a.cvx, b.cvx) && Same(a.cvy, b.cvy) && a.count == b.count && a.ccount == b.ccount &&
           a.color == b.color && a.blend == b.blend && Bits(a.radius) == Bits(b.radius) &&
           Bits(a.angle) == Bits(b.angle) && Bits(a.scale) == Bits(b.scale) &&
           Bits(a.x) == Bits(b.x) && Bits(a.y) == Bits(b.y) && Bits(a.alpha) == Bits(b.alpha) &&
           Bits(a.width) == Bits(b.width);
  }
};

}  // namespace shapes_test
