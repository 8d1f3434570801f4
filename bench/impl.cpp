/*
 * Turns a row's name into a running implementation: one name list backs both the availability
 * check and the factory dispatch, and a box helper serves the rows that hand polyglow's outlines
 * to a peer's broad phase.
 */
#include "bench/impl.h"

#include <algorithm>

#include "shapes/outline.h"

using namespace polyglow;

namespace bench {

const std::vector<std::string_view>& ImplNames() {
  static const std::vector<std::string_view> names = {
      "polyglow", "grid", "flat", "chipmunk", "chipmunk-broad", "box2d", "box2d-broad", "brute"};
  return names;
}

bool ImplAvailable(std::string_view name) {
#ifndef POLYGLOW_BENCH_BOX2D
  // The prefix covers the "-broad" row too; both names stay in ImplNames, so listed does not mean
  // available.
  if (name.starts_with("box2d")) return false;
#endif
#ifndef POLYGLOW_BENCH_CHIPMUNK
  if (name.starts_with("chipmunk")) return false;
#endif
  const auto& names = ImplNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The name is not looked up, so an unknown one also gives true.
bool DecidedByCollide(std::string_view name) { return name != "box2d" && name != "chipmunk"; }

std::unique_ptr<Impl> MakeImpl(std::string_view name, Crowd& crowd) {
  if (!ImplAvailable(name)) return nullptr;
  if (name == "polyglow") return MakePolyglow(crowd);
  if (name == "grid") return MakeGrid(crowd);
  if (name == "flat") return MakeFlat(crowd);
  if (name == "brute") return MakeBrute(crowd);
  if (name == "box2d") return MakeBox2D(crowd, false);
  if (name == "box2d-broad") return MakeBox2D(crowd, true);
  if (name == "chipmunk") return MakeChipmunk(crowd, false);
  if (name == "chipmunk-broad") return MakeChipmunk(crowd, true);
  return nullptr;
}

Box OutlineBox(iPoly& shape) {
  const shapes::Outline outline = shapes::ActiveOutline(shape);
  // Offsets are relative to the shape's position, which seeds the box: x 100 with offsets -10 to
  // 10 gives 90 to 110, and an empty outline gives a zero-size box.
  Box box = {shape.x, shape.y, shape.x, shape.y};
  for (int32_t k = 0; k < outline.n; ++k) {
    box.minX = std::min(box.minX, outline.x[k] + shape.x);
    box.maxX = std::max(box.maxX, outline.x[k] + shape.x);
    box.minY = std::min(box.minY, outline.y[k] + shape.y);
    box.maxY = std::max(box.maxY, outline.y[k] + shape.y);
  }
  return box;
}

}  // namespace bench
