// polyglow-trace: the demo's start-up and frame loop without a window, one JSON line per frame
// on standard output, and optionally a PNG of the last frame as the demo draws it.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "platform/graphics.h"
#include "shapes/ipoly.h"
#include "tools/png_writer.h"
#include "tools/trace_json.h"
#include "tools/trace_options.h"

namespace {

int Fail(const std::string& reason) {
  std::fprintf(stderr, "polyglow-trace: %s\n", reason.c_str());
  return 1;
}

// A line goes out in one write (standard output is unbuffered, the line is built whole), so
// that a reader of a pipe never waits on half a frame and 60 frames cost 61 system calls.
bool WriteOut(const std::string& line) {
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
}

// The frame as the demo shows it, read back from the renderer before it is presented.
bool WriteShot(const std::string& path, std::string* error) {
  std::vector<uint32_t> pixels;
  if (!platform::ReadPixels(&pixels)) {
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
  const demo::FrameInput input{static_cast<float>(options.pointerX),
                               static_cast<float>(options.pointerY), false};
  // Counted in 64 bits: the last frame may be INT32_MAX, past which a 32-bit count never gets.
  for (int64_t frame = 1; frame <= options.frames; ++frame) {
    // Drawing draws no random numbers, so a drawn frame is the same frame as an undrawn one.
    const bool draw = shot && frame == options.frames;
    if (draw) {
      platform::Cls();
      platform::SetBlend(platform::BLEND_ADD);
      iPoly::DrawGrid();
    }
    const int32_t frameStart = platform::Millisecs();
    demo::WorkFrame(world, input, draw, &hits);
    const int32_t workMs = demo::MillisecsSince(frameStart);
    if (draw) {
      demo::DrawOverlay(workMs, &memoryPeak);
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
  const bool shot = !options.shot.empty();
  // A shot that cannot be written fails now, not after a run of any length.
  if (shot && !trace::CanWritePngAt(options.shot, &error)) return Fail(error);

  // Start-up, in the demo's order as far as it matters here: the generator is drawn from only
  // by the crowd and the drift, so a headless run draws exactly the demo's numbers.
  if (shot) {
    // Offscreen, unless the caller chose a driver (an empty name chooses none): SDL's default
    // renderer on it draws the frame as a window would, without needing a display.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!driver || !*driver) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!demo::LoadGlowImage(&error)) return Fail(error);
    if (!platform::Graphics(demo::WIDTH, demo::HEIGHT, 0, 60, 0, &error)) return Fail(error);
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::SetBlend(platform::BLEND_ADD);
  } else {
    platform::HeadlessGraphics(demo::WIDTH, demo::HEIGHT);
  }
  demo::World world =
      demo::BuildWorld(options.shapes, platform::GraphicsWidth(), platform::GraphicsHeight());

  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const demo::FrameThreads threads(options.threads);
  const int status = RunFrames(world, options);
  // The zone chains and the shape chain hold each other in cycles that counting never frees;
  // the demo leaves them to the end of the process, the trace unlinks them, so that a leak
  // checker sees a clean exit.
  demo::EndWorld(&world);
  return status;
}
