/*
 * Drives the demo's crowd frame by frame and stops at the first broken rule. Run builds the world
 * and hands its chain to a Watcher before the first frame, so the start angles are recorded
 * untouched. Each turn of the loop then does a frame's work, compares the memory figure with the
 * one kept at SETTLE_FRAME, and calls Check. Check moves its stored angles on by one step per
 * call, so it must run exactly once after each frame, with frames counted from 1.
 */
#include "tests/hardening/soak.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/demo.h"
#include "platform/core.h"

using namespace polyglow;

namespace soak {

namespace {

// Floats are 2 apart from here on, so 16777216 + 1 is a tie that rounds back to 16777216.
constexpr float TURN_LIMIT = 16777216.0f;  // 2^24

// Nine significant digits tell any two floats apart, so a one-unit error shows in the message.
std::string Where(std::size_t index, const char* what, float value) {
  char line[160];
  std::snprintf(line, sizeof line, "shape %zu: %s (%.9g)", index, what, value);
  return line;
}

int64_t PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

void Frame(const demo::World& world, std::vector<uint8_t>* hits) {
  demo::WorkFrame(world, demo::FrameInput(), false, hits);
}

// Keeps plain pointers that own nothing, so the crowd must outlive the calls to Check.
Watcher::Watcher(iPoly* head, int width, int height) : width_(width), height_(height) {
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    shapes_.push_back(s);
    startAngles_.push_back(s->angle);
  }
  lastAngles_ = startAngles_;
}

std::string Watcher::Check(iPoly* head, int64_t frame) {
  const float right = static_cast<float>(width_) + 2;
  const float bottom = static_cast<float>(height_) + 2;
  std::size_t k = 0;
  for (iPoly* s = head; s; s = s->nextiPoly.get(), ++k) {
    // The size test comes first, so a chain that grew never reads past the end of shapes_.
    if (k == shapes_.size() || s != shapes_[k]) return "the chain changed";
    if (s == head) {
      if (s->x != 0 || s->y != 0) return Where(k, "the head is not at the pointer", s->x);
    } else {
      if (!std::isfinite(s->x)) return Where(k, "x is not finite", s->x);
      if (!std::isfinite(s->y)) return Where(k, "y is not finite", s->y);
      if (!(s->x >= 0 && s->x < right)) return Where(k, "x is off the screen", s->x);
      if (!(s->y >= 0 && s->y < bottom)) return Where(k, "y is off the screen", s->y);
    }
    // Kept as a float so that it rounds as the shape's own angle does; at 2^24 the sum equals the
    // old angle and a stopped turn passes.
    const float turned = lastAngles_[k] + 1.0f;
    if (s->angle != turned) return Where(k, "the angle did not turn by the float sum", s->angle);
    lastAngles_[k] = s->angle;
    const double exact = static_cast<double>(startAngles_[k]) + static_cast<double>(frame);
    // Past the limit the exact sum keeps growing while the angle stands still: from 16777215,
    // frame 10 gives 16777225 against 16777216.
    if (exact < TURN_LIMIT) {
      // The gap to the next float above: for an angle of 759.5 it is 2^-14, about 0.00006.
      const double unit =
          std::nextafter(s->angle, std::numeric_limits<float>::infinity()) - s->angle;
      if (std::fabs(s->angle - exact) > unit) {
        return Where(k, "the angle strayed from one degree a frame", s->angle);
      }
    }
  }
  // Catches a chain cut short at its tail, where every shape still present matched.
  if (k != shapes_.size()) return "the chain changed";
  return {};
}

Report Run(const Options& options) {
  Report report;
  demo::World world = demo::BuildWorld(demo::CROWD_SIZE, demo::WIDTH, demo::HEIGHT);
  iPoly* const head = world.head.get();
  Watcher watcher(head, demo::WIDTH, demo::HEIGHT);
  std::vector<uint8_t> hits;
  hits.reserve(demo::CROWD_SIZE);

  const auto start = std::chrono::steady_clock::now();
  for (int64_t frame = 1; frame <= options.frames; ++frame) {
    Frame(world, &hits);
    report.frames = frame;
    for (uint8_t hit : hits) report.hits += hit;

    const int64_t memory = platform::MemoryFigure();
    if (frame == SETTLE_FRAME) report.memoryAtSettle = memory;
    if (frame > SETTLE_FRAME) {
      report.memoryHighAfterSettle = std::max(report.memoryHighAfterSettle, memory);
      if (memory > report.memoryAtSettle + MEMORY_SLACK) {
        report.failure = "frame " + std::to_string(frame) + ": the memory figure rose from " +
                         std::to_string(report.memoryAtSettle) + " to " + std::to_string(memory);
        break;
      }
    }
    if (std::string broken = watcher.Check(head, frame); !broken.empty()) {
      report.failure = "frame " + std::to_string(frame) + ": " + broken;
      break;
    }
  }
  // Taken before the teardown, so the time covers the frames and their checks only.
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  demo::EndWorld(&world);

  report.peakResidentKb = PeakResidentKb();
  // An earlier failure is kept, since the report names the first broken rule.
  if (report.failure.empty() && options.maxResidentKb > 0 &&
      report.peakResidentKb > options.maxResidentKb) {
    report.failure = "peak resident memory " + std::to_string(report.peakResidentKb) +
                     " KiB is over " + std::to_string(options.maxResidentKb) + " KiB";
  }
  return report;
}

std::string Describe(const Report& report, const Options& options) {
  const double frames = report.frames > 0 ? static_cast<double>(report.frames) : 1.0;
  char line[512];
  std::snprintf(
      line, sizeof line,
      "%lld frames in %.2f s (%.1f us a frame, %.1f shapes touching a frame); memory "
      "figure %lld bytes at frame %lld, at most %lld after (allowed +%lld); peak "
      "resident %.1f MiB (%s)",
      static_cast<long long>(report.frames), report.seconds, report.seconds * 1e6 / frames,
      static_cast<double>(report.hits) / frames, static_cast<long long>(report.memoryAtSettle),
      static_cast<long long>(SETTLE_FRAME), static_cast<long long>(report.memoryHighAfterSettle),
      static_cast<long long>(MEMORY_SLACK), static_cast<double>(report.peakResidentKb) / 1024.0,
      options.maxResidentKb > 0
          ? ("allowed " + std::to_string(options.maxResidentKb / 1024) + " MiB").c_str()
          : "not checked");
  return line;
}

}  // namespace soak
