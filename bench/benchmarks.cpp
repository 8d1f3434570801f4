// polyglow-bench: polyglow's collision work beside the grid floor's, Box2D's, Chipmunk's, their
// broad phases' and the every-pair run's, on the demo's crowd at four sizes; the partition and
// the motion alone; and the demo's whole work section with drawing.
//
// Before anything is timed, every size passes the agreement check, and a disagreement ends the
// run with status 1. Besides Google Benchmark's own flags:
//   --sizes=301,3010,...     the crowd sizes (default 301,3010,30100,301000)
//   --agreement-frames=F     frames the agreement check compares per size (default 5)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo.h"
#include "bench/agreement.h"
#include "bench/impl.h"
#include "bench/workload.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "platform/graphics.h"
#include "shapes/broad_phase.h"
#include "shapes/draw.h"

using namespace polyglow;

namespace {

using bench::Crowd;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// Slot arrays the zone table made in one frame: the fresh array of Clear and one for every
// doubling from there to the size it ended at.
int SlotArraysPerFrame() {
  int arrays = 1;
  for (int32_t size = THashTable::INIT_SIZE; size < zoneTable->last() + 1; size *= 2) ++arrays;
  return arrays;
}

// (a) One implementation's collision work per frame: from the targets the motion's random
// steps gave (drawn untimed) to every pair known, the implementation's pose update included.
void CollisionWork(benchmark::State& state, std::string_view name, int shapes) {
  Crowd crowd(shapes);
  std::unique_ptr<bench::Impl> impl = bench::MakeImpl(name, crowd);
  // Two frames outside the timing: radii are computed on first use, and buffers reach their
  // size, polyglow's in a large crowd only in the second, the first that refiles the zone table
  // from a last filing.
  for (int frame = 0; frame < 2; ++frame) {
    crowd.Step();
    impl->Frame();
  }
  int64_t allocations = 0;
  for (auto _ : state) {
    crowd.Step();
    const int64_t allocationsBefore = platform::AllocationCount();
    const Clock::time_point start = Clock::now();
    impl->Frame();
    const Clock::time_point end = Clock::now();
    allocations += platform::AllocationCount() - allocationsBefore;
    state.SetIterationTime(Seconds(start, end));
  }
  std::vector<bench::Pair> pairs;
  impl->Pairs(&pairs);
  state.counters["shapes"] = shapes;
  state.counters["pairs"] = static_cast<double>(pairs.size());
  // The peers allocate through malloc, which the counter does not see; only polyglow's own
  // figure means anything.
  if (name == "polyglow") {
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["slot_arrays"] = SlotArraysPerFrame();
  }
}

// The first half of (a) alone, so that the pass's share is the difference.
void PartitionOnly(benchmark::State& state, int shapes) {
  Crowd crowd(shapes);
  crowd.Move();
  ZoneFiling filing;
  iPoly::Partition(crowd.head(), &filing);
  for (auto _ : state) {
    crowd.Move();
    const Clock::time_point start = Clock::now();
    iPoly::Partition(crowd.head(), &filing);
    const Clock::time_point end = Clock::now();
    state.SetIterationTime(Seconds(start, end));
  }
  state.counters["shapes"] = shapes;
  state.counters["zones"] = zoneTable->count();
}

// (b) The demo's motion: drift, wrap and turn every shape, pin the head.
void Motion(benchmark::State& state, int shapes) {
  Crowd crowd(shapes);
  for (auto _ : state) crowd.Move();
  state.counters["shapes"] = shapes;
}

// (c) The demo's work section, drawing included, on SDL's offscreen driver and its default
// renderer. The clear and the grid come before the section, as in the demo; reading the frame
// back and presenting it come after, untimed, and keep the renderer's queue from growing.
void WorkWithDrawing(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::string error;
  if (!platform::GraphicsOpen() &&
      !platform::Graphics(demo::WIDTH, demo::HEIGHT, 0, 60, 0, &error)) {
    state.SkipWithError(("no graphics: " + error).c_str());
    return;
  }
  if (!demo::LoadGlowImage(&error)) {
    state.SkipWithError(("no glow image: " + error).c_str());
    return;
  }
  Crowd crowd(demo::CROWD_SIZE);
  int64_t submissions = 0;
  std::vector<uint32_t> pixels;
  BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
  for (auto _ : state) {
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    iPoly::DrawGrid();
    const int submissionsBefore = platform::DrawSubmissions();
    const Clock::time_point start = Clock::now();
    crowd.Move();
    broadPhase.Update(crowd.head());
    DrawCrowd(crowd.head(), broadPhase.Hits());
    const Clock::time_point end = Clock::now();
    // The glow lines wait in the image batch until something flushes it; reading the pixels
    // does, and it also lets the renderer finish this frame before the next one is timed.
    platform::ReadPixels(&pixels);
    submissions += platform::DrawSubmissions() - submissionsBefore;
    platform::Flip(0);
    state.SetIterationTime(Seconds(start, end));
  }
  state.counters["shapes"] = demo::CROWD_SIZE;
  state.counters["draw_submissions"] =
      benchmark::Counter(static_cast<double>(submissions), benchmark::Counter::kAvgIterations);
}

// Takes "--NAME=VALUE" out of argv, leaving the rest for Google Benchmark.
bool TakeFlag(int* argc, char** argv, std::string_view name, std::string* value) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < *argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.substr(0, prefix.size()) != prefix) continue;
    *value = arg.substr(prefix.size());
    for (int k = i; k + 1 < *argc; ++k) argv[k] = argv[k + 1];
    --*argc;
    return true;
  }
  return false;
}

bool ParseCount(std::string_view text, int* count) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *count = value;
  return value > 0;
}

bool ParseSizes(std::string_view text, std::vector<int>* sizes) {
  sizes->clear();
  while (true) {
    const size_t comma = text.find(',');
    int size = 0;
    if (!ParseCount(text.substr(0, comma), &size)) return false;
    sizes->push_back(size);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {301, 3010, 30100, 301000};
  int agreementFrames = 5;
  std::string value;
  if (TakeFlag(&argc, argv, "sizes", &value) && !ParseSizes(value, &sizes)) {
    std::cerr << "polyglow-bench: --sizes wants a comma-separated list of positive counts\n";
    return 2;
  }
  if (TakeFlag(&argc, argv, "agreement-frames", &value) && !ParseCount(value, &agreementFrames)) {
    std::cerr << "polyglow-bench: --agreement-frames wants a positive count\n";
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  for (std::string_view name : bench::ImplNames())
    if (!bench::ImplAvailable(name))
      std::cerr << "polyglow-bench: " << name
                << " skipped: its library was not found when the build was configured\n";
  for (int shapes : sizes)
    if (!bench::CheckAgreement(shapes, agreementFrames, std::cerr)) return 1;

  for (int shapes : sizes) {
    for (std::string_view name : bench::ImplNames()) {
      if (!bench::ImplAvailable(name)) continue;
      if (name == "brute" && shapes > bench::BRUTE_MAX_SHAPES) continue;
      const std::string title = "collision/" + std::string(name) + "/" + std::to_string(shapes);
      benchmark::RegisterBenchmark(title.c_str(), CollisionWork, name, shapes)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(("partition/" + std::to_string(shapes)).c_str(), PartitionOnly,
                                 shapes)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("motion/" + std::to_string(shapes)).c_str(), Motion, shapes)
        ->Unit(benchmark::kMicrosecond);
    // The untimed half of each of its iterations (the software renderer drawing and reading
    // back the frame) costs many times the timed half; a shorter run still takes hundreds of
    // frames, and keeps a run pinned to one CPU from spending minutes here.
    if (shapes == demo::CROWD_SIZE)
      benchmark::RegisterBenchmark("work_with_drawing/301", WorkWithDrawing)
          ->MinTime(0.05)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
  }
  // The drawing benchmarks leave the graphics open for the next one; they end before the
  // process does.
  const demo::GraphicsScope graphics;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
