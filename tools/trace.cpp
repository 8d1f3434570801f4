// polyglow-trace: the demo's start-up and frame loop without a window, one JSON line per frame
// on standard output, and optionally a PNG of the last frame as the demo draws it.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/view_control.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "platform/graphics.h"
#include "shapes/draw_view.h"
#include "shapes/ipoly.h"
#include "tools/png_writer.h"
#include "tools/trace_json.h"
#include "tools/trace_options.h"

using namespace polyglow;

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "polyglow-trace: %s\n", reason.c_str());
  return 1;
}

// What the run is doing, for the line that reports memory running out: formatted as each
// stage starts, since nothing can be allocated once the heap has run out.
char stage[64] = "starting";

// A line goes out in one write where the descriptor takes it whole (the line is built whole),
// so that a reader of a pipe never waits on half a frame and 60 frames cost 61 system calls.
bool WriteOut(const std::string& line) { return platform::WriteOut(line); }

// The frame as the demo shows it, read back from the renderer before it is presented; nothing
// is written when any of its drawing failed.
bool WriteShot(const std::string& path, std::string* error) {
  std::vector<uint32_t> pixels;
  const bool readBack = platform::ReadPixels(&pixels);
  if (platform::DrawingFailed(error)) return false;
  if (!readBack) {
    *error = "cannot read the frame back from the renderer";
    return false;
  }
  return trace::WritePng(path, platform::GraphicsWidth(), platform::GraphicsHeight(), pixels,
                         error);
}

// Prints the start-up line and runs the frames; the exit status.
int RunFrames(const demo::World& world, const trace::Options& options) {
  iPoly* const head = world.head.get();
  const bool shot = !options.shot.empty();
  std::string error;
  std::string line;
  line.reserve(64 * 1024);
  trace::AppendFrame(&line, 0, intersectX, intersectY, *zoneTable, head, {});
  if (!WriteOut(line)) return Fail("cannot write to standard output");

  std::vector<uint8_t> hits;
  hits.reserve(static_cast<size_t>(options.shapes));
  int64_t memoryPeak = 0;
  // The shot shows what the demo's first frames show: the whole world, fitted to the window.
  const demo::ViewBounds bounds{world.width, world.height, platform::GraphicsWidth(),
                                platform::GraphicsHeight()};
  const View view = demo::FittedView(bounds);
  const int shapesShown = bounds.WorldFits() ? 0 : options.shapes;
  const demo::FrameInput input{static_cast<float>(options.pointerX),
                               static_cast<float>(options.pointerY), false, view, nullptr};
  // Counted in 64 bits: the last frame may be INT32_MAX, past which a 32-bit count never gets.
  for (int64_t frame = 1; frame <= options.frames; ++frame) {
    std::snprintf(stage, sizeof stage, "running frame %lld", static_cast<long long>(frame));
    // Drawing draws no random numbers, so a drawn frame is the same frame as an undrawn one.
    const bool draw = shot && frame == options.frames;
    if (draw) {
      platform::Cls();
      platform::SetBlend(platform::BLEND_ADD);
      DrawGrid(view, world.width, world.height);
    }
    const int32_t frameStart = platform::Millisecs();
    demo::WorkFrame(world, input, draw, &hits);
    const int32_t workMs = demo::MillisecsSince(frameStart);
    if (draw) {
      demo::DrawOverlay(workMs, &memoryPeak, view, shapesShown);
    } else if (const int64_t figure = platform::MemoryFigure(); figure > memoryPeak) {
      // The demo's overlay reads the figure every frame; the peak on the shot is the same.
      memoryPeak = figure;
    }

    line.clear();
    trace::AppendFrame(&line, frame, intersectX, intersectY, *zoneTable, head, hits);
    if (!WriteOut(line)) return Fail("cannot write to standard output");
    if (draw && !WriteShot(options.shot, &error)) return Fail(error);
  }
  if (std::fflush(stdout) != 0) return Fail("cannot write to standard output");
  return 0;
}

// Start-up, the frames and the shot: the exit status.
int Trace(const trace::Options& options) {
  std::string error;
  const bool shot = !options.shot.empty();
  // A shot that cannot be written fails now, not after a run of any length.
  if (shot && !trace::CanWritePngAt(options.shot, &error)) return Fail(error);

  // A crowd that cannot fit is refused before anything is opened for it.
  if (!demo::CrowdFitsInMemory(options.shapes, &error)) return Fail(error);

  // Start-up, in the demo's order as far as it matters here: the generator is drawn from only
  // by the crowd and the drift, so a headless run draws exactly the demo's numbers. Every way out
  // from here ends the graphics before the process ends: the last frame's drawing may still be
  // queued in the renderer.
  const demo::GraphicsScope graphics;
  if (shot) {
    // Offscreen, unless the caller chose a driver (an empty name chooses none): SDL's default
    // renderer on it draws the frame as a window would, without needing a display.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || !*driver) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!demo::LoadGlowImage(&error)) return Fail(error);
    if (!platform::Graphics(demo::WIDTH, demo::HEIGHT, 0, 60, 0, &error)) return Fail(error);
    platform::SetBlend(platform::BLEND_ADD);
  } else {
    platform::HeadlessGraphics(demo::WIDTH, demo::HEIGHT);
  }
  std::snprintf(stage, sizeof stage, "building %d shapes", options.shapes);
  const demo::WorldSize size = demo::ScaledWorld(options.shapes);
  demo::World world = demo::BuildWorld(options.shapes, size.width, size.height);

  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const demo::FrameThreads threads(options.threads);
  int status = 1;
  try {
    status = RunFrames(world, options);
  } catch (const std::bad_alloc&) {
    // Unlinked here, before main reports it: that gives the crowd's memory back.
    demo::EndWorld(&world);
    throw;
  }
  // The zone chains and the shape chain hold each other in cycles that counting never frees;
  // the demo leaves them to the end of the process, the trace unlinks them, so that a leak
  // checker sees a clean exit.
  demo::EndWorld(&world);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  platform::OpenClosedStandardDescriptors();
  trace::Options options;
  std::string error;
  if (!trace::ParseOptions(std::span<const char* const>(argv + 1, static_cast<size_t>(argc - 1)),
                           &options, &error)) {
    std::fprintf(stderr, "polyglow-trace: %s\n%s\n", error.c_str(), trace::USAGE);
    return 2;
  }
  if (options.help) {
    std::printf("%s\n", trace::USAGE);
    return 0;
  }
  try {
    return Trace(options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "polyglow-trace: out of memory %s\n", stage);
    return 1;
  }
}
