// polyglow-bandwidth: how fast one core reads and writes memory far past its caches, the figures
// the frame's limit in bench/README.md is worked out from, and how fast several cores do
// together. Run it pinned (taskset -c N, or a list of CPUs for several threads).
//
// Each figure is the best of several passes over a buffer much larger than the last-level
// cache: the read pass sums 64-bit words (four running sums, so that the adds do not chain), the
// write pass stores them as plain stores do, each line fetched before it is written, which is
// how the frame's own arrays are written. With --threads T, each of T threads has a buffer of
// its own, every pass starts on all of them at once, and a pass lasts until the last is done:
// the figures are all the threads' bytes over that time.
//
// usage: polyglow-bandwidth [--mib N] [--passes P] [--threads T]
// prints: read_gb_per_s=R write_gb_per_s=W mib=N passes=P threads=T
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <version>

#if defined(__cpp_lib_jthread)
#include <atomic>
#include <thread>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// The sum goes to a volatile, so that the reads cannot be dropped.
volatile uint64_t gSink;

double ReadPass(const std::vector<uint64_t>& words) {
  const Clock::time_point start = Clock::now();
  uint64_t sums[4] = {0, 0, 0, 0};
  for (size_t k = 0; k + 4 <= words.size(); k += 4) {
    sums[0] += words[k];
    sums[1] += words[k + 1];
    sums[2] += words[k + 2];
    sums[3] += words[k + 3];
  }
  gSink = sums[0] + sums[1] + sums[2] + sums[3];
  return Seconds(start, Clock::now());
}

double WritePass(std::vector<uint64_t>& words, uint64_t value) {
  const Clock::time_point start = Clock::now();
  for (uint64_t& word : words) word = value;
  // One word read back, so that the stores cannot be dropped.
  gSink = words[words.size() / 2];
  return Seconds(start, Clock::now());
}

bool ParsePositive(const char* text, int* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 1 || parsed > 65536) return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int mib = 512;
  int passes = 8;
  int threads = 1;
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    int* target = arg == "--mib"       ? &mib
                  : arg == "--passes"  ? &passes
                  : arg == "--threads" ? &threads
                                       : nullptr;
    if (target == nullptr || k + 1 >= argc || !ParsePositive(argv[++k], target)) {
      std::fprintf(stderr, "usage: polyglow-bandwidth [--mib N] [--passes P] [--threads T]\n");
      return 2;
    }
  }
#if !defined(__cpp_lib_jthread)
  if (threads > 1) {
    std::fprintf(stderr, "polyglow-bandwidth: this build has no threads\n");
    return 2;
  }
#endif
  const size_t bytes = static_cast<size_t>(mib) << 20;
  // Filled once before timing, so that every page is mapped and the first pass pays no faults.
  std::vector<std::vector<uint64_t>> buffers(static_cast<size_t>(threads),
                                             std::vector<uint64_t>(bytes / sizeof(uint64_t), 1));
  double bestRead = 0, bestWrite = 0;
  for (int pass = 0; pass < passes; ++pass) {
    double read = 0, write = 0;
    if (threads == 1) {
      read = ReadPass(buffers[0]);
      write = WritePass(buffers[0], static_cast<uint64_t>(pass));
    } else {
#if defined(__cpp_lib_jthread)
      // The reads of every thread, then the writes of every thread, each timed from a start
      // that all threads wait for to the last thread's end.
      for (const bool reading : {true, false}) {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
          workers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            std::vector<uint64_t>& words = buffers[static_cast<size_t>(t)];
            if (reading) {
              ReadPass(words);
            } else {
              WritePass(words, static_cast<uint64_t>(pass));
            }
          });
        }
        while (ready.load() < threads) std::this_thread::yield();
        const Clock::time_point start = Clock::now();
        go.store(true);
        workers.clear();
        (reading ? read : write) = Seconds(start, Clock::now());
      }
#endif
    }
    if (bestRead == 0 || read < bestRead) bestRead = read;
    if (bestWrite == 0 || write < bestWrite) bestWrite = write;
  }
  const double allBytes = static_cast<double>(bytes) * threads;
  std::printf("read_gb_per_s=%.2f write_gb_per_s=%.2f mib=%d passes=%d threads=%d\n",
              allBytes / bestRead / 1e9, allBytes / bestWrite / 1e9, mib, passes, threads);
  return 0;
}
