// polyglow-scale: the demo's crowd grown to many shapes on a world scaled to keep the demo's
// density, built, run for a few frames and torn down, all on a thread with a small stack, and
// then checked for every byte given back.
//
//   polyglow-scale [--shapes N] [--frames N] [--help]
//
// A teardown that destroyed a chain of links by recursion would need a stack frame per shape:
// far more than STACK_KIB for a million shapes, so finishing at all shows that the shapes, the
// zone table and its entries are released in constant depth. Exits 0 when everything held, 1
// with the reason otherwise (memory running out among them), 2 on bad arguments.
#include <pthread.h>
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/core.h"

using namespace polyglow;

namespace {

constexpr const char* USAGE = "usage: polyglow-scale [--shapes N] [--frames N] [--help]";
constexpr std::size_t STACK_KIB = 512;

struct Run {
  int64_t shapes = 1000000;
  int64_t frames = 10;
  int width = 0;
  int height = 0;
  double buildSeconds = 0;
  double frameSeconds = 0;
  double teardownSeconds = 0;
  int64_t hits = 0;
  int32_t zoneSlots = 0;
  int64_t bytesKept = 0;
  std::string failure;
  /// What was being done when memory ran out, or null; a plain text, since the heap had none
  /// left for a new one.
  const char* outOfMemory = nullptr;
  const char* stage = "building";
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Simulate(Run& run) {
  THashTable::Dummy();  // made once for the whole program, not part of what must come back
  const int64_t bytesBefore = platform::MemoryFigure();
  const demo::WorldSize size = demo::ScaledWorld(static_cast<int>(run.shapes));
  run.width = size.width;
  run.height = size.height;

  auto start = std::chrono::steady_clock::now();
  demo::World world = demo::BuildWorld(static_cast<int>(run.shapes), run.width, run.height);
  iPoly* const head = world.head.get();
  run.buildSeconds = SecondsSince(start);

  run.stage = "running";
  start = std::chrono::steady_clock::now();
  {
    std::vector<uint8_t> hits;
    hits.reserve(static_cast<std::size_t>(run.shapes));
    for (int64_t frame = 0; frame < run.frames; ++frame) {
      demo::WorkFrame(world, demo::FrameInput(), false, &hits);
      for (uint8_t hit : hits) run.hits += hit;
    }
  }
  run.frameSeconds = SecondsSince(start);
  run.zoneSlots = zoneTable->last() + 1;
  for (iPoly* s = head->nextiPoly.get(); s; s = s->nextiPoly.get()) {
    if (!(s->x >= 0 && s->x < run.width + 2 && s->y >= 0 && s->y < run.height + 2)) {
      run.failure = "a shape left the world";
      break;
    }
  }

  // The zone links run against the shape chain and would keep the crowd alive in cycles, so
  // they are cut first. With the table gone too (and Partition's filter of its zones), the
  // head's last reference holds the whole chain: releasing it destroys a million links in one
  // go.
  start = std::chrono::steady_clock::now();
  demo::EndWorld(&world);
  run.teardownSeconds = SecondsSince(start);
  run.bytesKept = platform::MemoryFigure() - bytesBefore;
  if (run.failure.empty() && run.bytesKept != 0) {
    run.failure = std::to_string(run.bytesKept) + " bytes were not given back";
  }
}

bool OnSmallStack(Run& run) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, STACK_KIB * 1024);
  pthread_t thread;
  const auto body = [](void* arg) -> void* {
    Run& run = *static_cast<Run*>(arg);
    try {
      Simulate(run);
    } catch (const std::bad_alloc&) {
      run.outOfMemory = run.stage;
    }
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attributes, body, &run) == 0;
  pthread_attr_destroy(&attributes);
  return started && pthread_join(thread, nullptr) == 0;
}

bool ParseCount(std::string_view text, int64_t* value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, *value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help") {
      std::printf("%s\n", USAGE);
      return 0;
    }
    int64_t value = 0;
    if ((option != "--shapes" && option != "--frames") || i + 1 == argc ||
        !ParseCount(argv[i + 1], &value) || (option == "--shapes" && value > 50000000)) {
      std::fprintf(stderr, "polyglow-scale: bad argument '%s'\n%s\n", argv[i], USAGE);
      return 2;
    }
    ++i;
    (option == "--shapes" ? run.shapes : run.frames) = value;
  }
  if (run.shapes == 0) run.shapes = 1;
  std::string error;
  if (!demo::CrowdFitsInMemory(static_cast<int>(run.shapes), &error)) {
    std::fprintf(stderr, "polyglow-scale: %s\n", error.c_str());
    return 1;
  }
  if (!OnSmallStack(run)) {
    std::fprintf(stderr, "polyglow-scale: cannot start a thread\n");
    return 1;
  }
  if (run.outOfMemory) {
    std::fprintf(stderr, "polyglow-scale: out of memory %s %lld shapes\n", run.outOfMemory,
                 static_cast<long long>(run.shapes));
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double frames = run.frames > 0 ? static_cast<double>(run.frames) : 1.0;
  std::printf(
      "polyglow-scale: %lld shapes on %d x %d: built in %.2f s, %lld frames in %.2f s (%.1f "
      "shapes touching a frame, %d zone slots), torn down in %.2f s on a %zu KiB stack; %lld "
      "bytes kept; peak resident %.0f MiB\n",
      static_cast<long long>(run.shapes), run.width, run.height, run.buildSeconds,
      static_cast<long long>(run.frames), run.frameSeconds, static_cast<double>(run.hits) / frames,
      run.zoneSlots, run.teardownSeconds, STACK_KIB, static_cast<long long>(run.bytesKept),
      static_cast<double>(usage.ru_maxrss) / 1024.0);
  if (!run.failure.empty()) {
    std::fprintf(stderr, "polyglow-scale: %s\n", run.failure.c_str());
    return 1;
  }
  return 0;
}
