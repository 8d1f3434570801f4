// polyglow-bench-frames --impl NAME --shapes N --frames F [--times] [--threads T]
//                       [--calling-cpu C]
//
// Runs F frames of one implementation's collision work on the demo's crowd of N shapes and
// prints one line:
//   impl=NAME shapes=N frames=F median_ns=T pairs=P
// with P the overlapping pairs of the last frame; with --times a second line follows,
//   times_ns=T1,T2,...
// every timed frame in the order run. Each frame's random steps are drawn untimed; the timed
// frame runs from the targets they give to every pair known, the pose update included. A first
// frame runs before them, untimed, so that only the steady frames are measured. Under
// callgrind, run with
// --collect-atstart=no: only the timed frames are counted, so the total divided by F is the
// instruction count of one frame. --threads T spreads polyglow's frame over T threads (default:
// the CPUs the process may run on, capped; so 1 under taskset -c N); the other rows use one.
// --calling-cpu C keeps the calling thread, which runs every frame's steps in order and the whole
// of a small crowd's frame, on CPU C, and the pool's threads on the process's other CPUs: run
// on several CPUs, the frame then differs from one run pinned to C by the pool's help alone,
// not by where the system moves the calling thread.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "bench/collect.h"
#include "bench/impl.h"
#include "bench/workload.h"
#include "containers/task_pool.h"

using namespace polyglow;

namespace {

constexpr const char* USAGE =
    "usage: polyglow-bench-frames --impl "
    "polyglow|grid|flat|chipmunk|chipmunk-broad|box2d|box2d-broad|brute --shapes N --frames F "
    "[--times] [--threads T] [--calling-cpu C]";

struct Options {
  std::string impl;
  int shapes = 0;
  int frames = 0;
  bool times = false;
  int threads = DefaultWorkers();
  /// The CPU the calling thread is kept on; -1 for wherever the system runs it.
  int callingCpu = -1;
};

bool ParsePositive(std::string_view text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  int parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    parsed = parsed * 10 + (c - '0');
  }
  *value = parsed;
  return parsed > 0;
}

bool ParseCpu(std::string_view text, int* value) {
  if (text == "0") {
    *value = 0;
    return true;
  }
  return ParsePositive(text, value);
}

// Keeps the threads the calling thread starts from now on off `cpu`: they run on the
// process's other CPUs (on all of them when `cpu` is its only one). False when the process may
// not run on `cpu`, or the system does not say where it may.
bool StartOthersOffCpu(int cpu) {
#if defined(__linux__)
  cpu_set_t others;
  if (cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof others, &others) != 0) return false;
  if (!CPU_ISSET(cpu, &others)) return false;
  CPU_CLR(cpu, &others);
  return CPU_COUNT(&others) == 0 || sched_setaffinity(0, sizeof others, &others) == 0;
#else
  (void)cpu;
  return false;
#endif
}

// Keeps the calling thread alone on `cpu`.
bool KeepCallingThreadOn(int cpu) {
#if defined(__linux__)
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0;
#else
  (void)cpu;
  return false;
#endif
}

bool Parse(int argc, char** argv, Options* options) {
  bool haveImpl = false, haveShapes = false, haveFrames = false;
  int i = 1;
  while (i < argc) {
    const std::string_view flag = argv[i++];
    if (flag == "--times" && !options->times) {
      options->times = true;
      continue;
    }
    if (i >= argc) return false;
    const std::string_view value = argv[i++];
    if (flag == "--impl" && !haveImpl) {
      const auto& names = bench::ImplNames();
      if (std::find(names.begin(), names.end(), value) == names.end()) return false;
      options->impl = value;
      haveImpl = true;
    } else if (flag == "--shapes" && !haveShapes) {
      if (!ParsePositive(value, &options->shapes)) return false;
      haveShapes = true;
    } else if (flag == "--threads") {
      if (!ParsePositive(value, &options->threads) || options->threads > 256) return false;
    } else if (flag == "--calling-cpu") {
      if (!ParseCpu(value, &options->callingCpu)) return false;
    } else if (flag == "--frames" && !haveFrames) {
      if (!ParsePositive(value, &options->frames)) return false;
      haveFrames = true;
    } else {
      return false;
    }
  }
  return haveImpl && haveShapes && haveFrames;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::cerr << USAGE << "\n";
    return 2;
  }
  if (!bench::ImplAvailable(options.impl)) {
    std::cerr << "polyglow-bench-frames: " << options.impl
              << " skipped: its library was not found when the build was configured\n";
    // The status automake and ctest read as "skipped".
    return 77;
  }

  if (options.callingCpu >= 0 && !StartOthersOffCpu(options.callingCpu)) {
    std::cerr << "polyglow-bench-frames: cannot keep the calling thread on CPU "
              << options.callingCpu << ": not one of the CPUs it may run on\n";
    return 1;
  }
  ThreadPool pool(options.threads);
  if (options.threads > 1) frameTasks = &pool;
  if (options.callingCpu >= 0 && !KeepCallingThreadOn(options.callingCpu)) {
    std::cerr << "polyglow-bench-frames: cannot keep the calling thread on CPU "
              << options.callingCpu << "\n";
    return 1;
  }
  bench::Crowd crowd(options.shapes);
  std::unique_ptr<bench::Impl> impl = bench::MakeImpl(options.impl, crowd);
  // One frame first, neither timed nor counted: radii are computed on first use and buffers
  // reach their size, which no later frame repeats, but for those of polyglow's refiling of a
  // large crowd's zone table, which the first timed frame sizes: the first that refiles from a
  // last filing. One slower frame moves a run's median by less than a rank.
  crowd.Step();
  impl->Frame();
  std::vector<int64_t> times(options.frames);
  for (int64_t& time : times) {
    crowd.Step();
    POLYGLOW_COLLECT();
    const auto start = std::chrono::steady_clock::now();
    impl->Frame();
    const auto end = std::chrono::steady_clock::now();
    POLYGLOW_COLLECT();
    time = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count();
  }
  std::vector<bench::Pair> pairs;
  impl->Pairs(&pairs);
  frameTasks = nullptr;

  const std::vector<int64_t> ranOrder = times;
  std::sort(times.begin(), times.end());
  const size_t middle = times.size() / 2;
  const int64_t median =
      times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
  std::cout << "impl=" << options.impl << " shapes=" << options.shapes
            << " frames=" << options.frames << " median_ns=" << median << " pairs=" << pairs.size()
            << "\n";
  if (options.times) {
    std::cout << "times_ns=";
    for (size_t k = 0; k < ranOrder.size(); ++k) std::cout << (k ? "," : "") << ranOrder[k];
    std::cout << "\n";
  }
  return 0;
}
