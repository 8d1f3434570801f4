// polyglow-bench-draw: what drawing costs the CPU, on SDL's offscreen driver and its default
// renderer, for the demo's crowd of 301 squares (3,612 glow quads a frame).
//
//   draw/queue_quads      the 301 Draw calls: glow lines turned into queued quads
//   draw/submit_batch     handing the queued quads to SDL (the batch's SDL_RenderGeometry)
//   draw/grid             the zone grid's 44 lines
//   work/drawing          the demo's work section: drift, pin, partition, pass with drawing
//   work/no_drawing       the same section with the pass drawing nothing
//
// Each frame is read back and presented after its timed part, untimed, so the renderer's
// queue never grows across iterations. Reading back a frame costs the GL driver some 8 ms, so
// every benchmark runs a fixed 400 frames instead of as many as half a second of its short
// timed part would take. The counter `submissions` is the renderer draw calls of
// the timed part (and, for the quads, of the flush that follows).
//
// --profile-frames=F runs F frames of draw/queue_quads and draw/submit_batch and nothing else,
// with callgrind's collection switched on only around them: run under
// valgrind --tool=callgrind --collect-atstart=no.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo.h"
#include "bench/collect.h"
#include "bench/workload.h"
#include "platform/graphics.h"
#include "platform/render_internal.h"
#include "shapes/broad_phase.h"
#include "shapes/draw.h"
#include "shapes/ipoly.h"

using namespace polyglow;

namespace {

using bench::Crowd;
using Clock = std::chrono::steady_clock;

constexpr int FRAMES = 400;

double Seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

bool OpenGraphics(std::string* error) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!platform::GraphicsOpen() && !platform::Graphics(demo::WIDTH, demo::HEIGHT, 0, 60, 0, error))
    return false;
  return demo::LoadGlowImage(error);
}

// The frame as the demo begins it: cleared, additive, the grid under the shapes.
void BeginFrame() {
  platform::Cls();
  platform::SetBlend(platform::BLEND_ADD);
  iPoly::DrawGrid();
}

void EndFrame(std::vector<uint32_t>* pixels) {
  platform::ReadPixels(pixels);
  platform::Flip(0);
}

void DrawCrowd(const Crowd& crowd) {
  for (iPoly* shape : crowd.shapes()) shape->Draw();
}

void QueueQuads(benchmark::State& state) {
  std::string error;
  if (!OpenGraphics(&error)) return state.SkipWithError(error.c_str());
  Crowd crowd(demo::CROWD_SIZE);
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    crowd.Step();
    BeginFrame();
    const Clock::time_point start = Clock::now();
    DrawCrowd(crowd);
    const Clock::time_point end = Clock::now();
    EndFrame(&pixels);
    state.SetIterationTime(Seconds(start, end));
  }
  state.counters["quads"] = demo::CROWD_SIZE * 12;
}

void SubmitBatch(benchmark::State& state) {
  std::string error;
  if (!OpenGraphics(&error)) return state.SkipWithError(error.c_str());
  Crowd crowd(demo::CROWD_SIZE);
  std::vector<uint32_t> pixels;
  int64_t submissions = 0;
  for (auto _ : state) {
    crowd.Step();
    BeginFrame();
    DrawCrowd(crowd);
    const int before = platform::DrawSubmissions();
    const Clock::time_point start = Clock::now();
    platform::detail::FlushBatch();
    const Clock::time_point end = Clock::now();
    submissions += platform::DrawSubmissions() - before;
    EndFrame(&pixels);
    state.SetIterationTime(Seconds(start, end));
  }
  state.counters["submissions"] =
      benchmark::Counter(static_cast<double>(submissions), benchmark::Counter::kAvgIterations);
}

void Grid(benchmark::State& state) {
  std::string error;
  if (!OpenGraphics(&error)) return state.SkipWithError(error.c_str());
  std::vector<uint32_t> pixels;
  int64_t submissions = 0;
  for (auto _ : state) {
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    const int before = platform::DrawSubmissions();
    const Clock::time_point start = Clock::now();
    iPoly::DrawGrid();
    // The grid may wait in a queue like the glow quads; its submission belongs to it.
    platform::detail::FlushBatch();
    const Clock::time_point end = Clock::now();
    submissions += platform::DrawSubmissions() - before;
    EndFrame(&pixels);
    state.SetIterationTime(Seconds(start, end));
  }
  state.counters["submissions"] =
      benchmark::Counter(static_cast<double>(submissions), benchmark::Counter::kAvgIterations);
}

void Work(benchmark::State& state, bool drawShapes) {
  std::string error;
  if (!OpenGraphics(&error)) return state.SkipWithError(error.c_str());
  Crowd crowd(demo::CROWD_SIZE);
  std::vector<uint32_t> pixels;
  int64_t submissions = 0;
  BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
  for (auto _ : state) {
    BeginFrame();
    const int before = platform::DrawSubmissions();
    const Clock::time_point start = Clock::now();
    crowd.Step();
    broadPhase.Update(crowd.head());
    if (drawShapes) DrawCrowd(crowd.head(), broadPhase.Hits());
    const Clock::time_point end = Clock::now();
    // The quads wait in the batch until reading back submits them; presenting starts the
    // count again.
    platform::ReadPixels(&pixels);
    submissions += platform::DrawSubmissions() - before;
    platform::Flip(0);
    state.SetIterationTime(Seconds(start, end));
  }
  state.counters["submissions"] =
      benchmark::Counter(static_cast<double>(submissions), benchmark::Counter::kAvgIterations);
}

// Takes "--profile-frames=F" out of argv; 0 when it is not there.
int TakeProfileFrames(int* argc, char** argv) {
  constexpr std::string_view prefix = "--profile-frames=";
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, prefix.size()) != prefix) continue;
    const int frames = std::atoi(argv[i] + prefix.size());
    for (int k = i; k + 1 < *argc; ++k) argv[k] = argv[k + 1];
    --*argc;
    return frames > 0 ? frames : -1;
  }
  return 0;
}

int Profile(int frames) {
  std::string error;
  const demo::GraphicsScope graphics;
  if (!OpenGraphics(&error)) {
    std::cerr << "polyglow-bench-draw: " << error << "\n";
    return 1;
  }
  Crowd crowd(demo::CROWD_SIZE);
  std::vector<uint32_t> pixels;
  for (int frame = 0; frame <= frames; ++frame) {
    crowd.Step();
    BeginFrame();
    // Frame 0 warms the texture, the buffers and the driver, and is not collected.
    if (frame > 0) POLYGLOW_COLLECT();
    DrawCrowd(crowd);
    platform::detail::FlushBatch();
    if (frame > 0) POLYGLOW_COLLECT();
    EndFrame(&pixels);
  }
  std::cout << "profiled " << frames << " frames of " << demo::CROWD_SIZE << " shapes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int profileFrames = TakeProfileFrames(&argc, argv);
  if (profileFrames < 0) {
    std::cerr << "polyglow-bench-draw: --profile-frames wants a positive count\n";
    return 2;
  }
  if (profileFrames > 0) return Profile(profileFrames);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  const auto timed = [](const char* name, auto&& function) {
    benchmark::RegisterBenchmark(name, function)
        ->UseManualTime()
        ->Iterations(FRAMES)
        ->Unit(benchmark::kMicrosecond);
  };
  timed("draw/queue_quads", QueueQuads);
  timed("draw/submit_batch", SubmitBatch);
  timed("draw/grid", Grid);
  timed("work/drawing", [](benchmark::State& state) { Work(state, true); });
  timed("work/no_drawing", [](benchmark::State& state) { Work(state, false); });
  // The drawing benchmarks leave the graphics open for the next one; they end before the
  // process does.
  const demo::GraphicsScope graphics;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
