// polyglow-bench-export --shapes N --frames F --out FILE
//
// Writes the benchmark's crowd, frame by frame, for collision libraries that cannot link
// polyglow (the browser's, measured by bench/web/peers.mjs under node): every frame's targets,
// polyglow's overlapping pairs of the last frame, and that frame's world vertices, with which a
// reader tells pairs that merely touch from real disagreements. Little-endian, 32 bits a value:
//   N, F, world width, world height                         (int32)
//   F times: N targets x, y, angle in degrees               (float)
//   P, then P pairs a, b with a < b, sorted                 (int32)
//   N times: 4 world vertices x, y of the last frame       (float)
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/impl.h"
#include "bench/workload.h"
#include "shapes/outline.h"

using namespace polyglow;

namespace {

constexpr const char* USAGE = "usage: polyglow-bench-export --shapes N --frames F --out FILE";

template <class T>
void Put(std::vector<uint8_t>* out, T value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out->insert(out->end(), bytes, bytes + sizeof value);
}

bool ParseCount(std::string_view text, int* value) {
  if (text.empty() || text.size() > 7) return false;
  int parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  *value = parsed;
  return parsed > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int shapes = 0, frames = 0;
  std::string path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i], value = argv[i + 1];
    if (flag == "--shapes" && ParseCount(value, &shapes)) continue;
    if (flag == "--frames" && ParseCount(value, &frames)) continue;
    if (flag == "--out" && !value.empty()) {
      path = value;
      continue;
    }
    shapes = 0;
    break;
  }
  if (argc % 2 == 0 || shapes == 0 || frames == 0 || path.empty()) {
    std::cerr << USAGE << "\n";
    return 2;
  }

  bench::Crowd crowd(shapes);
  std::unique_ptr<bench::Impl> impl = bench::MakeImpl("polyglow", crowd);
  std::vector<uint8_t> out;
  Put<int32_t>(&out, shapes);
  Put<int32_t>(&out, frames);
  Put<int32_t>(&out, crowd.world().width);
  Put<int32_t>(&out, crowd.world().height);
  for (int frame = 0; frame < frames; ++frame) {
    crowd.Step();
    impl->Frame();
    for (const bench::Target& target : crowd.targets()) {
      Put(&out, target.x);
      Put(&out, target.y);
      Put(&out, target.angle);
    }
  }
  std::vector<bench::Pair> pairs;
  impl->Pairs(&pairs);
  Put<int32_t>(&out, static_cast<int32_t>(pairs.size()));
  for (const bench::Pair pair : pairs) {
    Put<int32_t>(&out, static_cast<int32_t>(bench::PairFirst(pair)));
    Put<int32_t>(&out, static_cast<int32_t>(bench::PairSecond(pair)));
  }
  for (iPoly* shape : crowd.shapes()) {
    const shapes::Outline outline = shapes::ActiveOutline(*shape);
    for (int32_t k = 0; k < 4; ++k) {
      Put(&out, k < outline.n ? outline.x[k] + shape->x : 0.0f);
      Put(&out, k < outline.n ? outline.y[k] + shape->y : 0.0f);
    }
  }

  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file && std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (file && std::fclose(file) != 0) return 1;
  if (!written) {
    std::cerr << "polyglow-bench-export: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
