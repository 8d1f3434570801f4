#include "bench/impl.h"

#include <algorithm>

namespace bench {

const std::vector<std::string_view>& ImplNames() {
  static const std::vector<std::string_view> names = {"polyglow", "brute", "box2d", "chipmunk"};
  return names;
}

bool ImplAvailable(std::string_view name) {
#ifndef POLYGLOW_BENCH_BOX2D
  if (name == "box2d") return false;
#endif
#ifndef POLYGLOW_BENCH_CHIPMUNK
  if (name == "chipmunk") return false;
#endif
  const auto& names = ImplNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::unique_ptr<Impl> MakeImpl(std::string_view name, Crowd& crowd) {
  if (!ImplAvailable(name)) return nullptr;
  if (name == "polyglow") return MakePolyglow(crowd);
  if (name == "brute") return MakeBrute(crowd);
  if (name == "box2d") return MakeBox2D(crowd);
  if (name == "chipmunk") return MakeChipmunk(crowd);
  return nullptr;
}

}  // namespace bench
