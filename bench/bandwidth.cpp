// polyglow-bandwidth: how fast one core reads and writes memory far past its caches, the figures
// the frame's limit in bench/README.md is worked out from. Run it pinned (taskset -c N).
//
// Each figure is the best of several passes over a buffer much larger than the last-level
// cache: the read pass sums 64-bit words (four running sums, so that the adds do not chain), the
// write pass stores them as plain stores do, each line fetched before it is written, which is
// how the frame's own arrays are written.
//
// usage: polyglow-bandwidth [--mib N] [--passes P]
// prints: read_gb_per_s=R write_gb_per_s=W mib=N passes=P
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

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
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    int* target = arg == "--mib" ? &mib : arg == "--passes" ? &passes : nullptr;
    if (target == nullptr || k + 1 >= argc || !ParsePositive(argv[++k], target)) {
      std::fprintf(stderr, "usage: polyglow-bandwidth [--mib N] [--passes P]\n");
      return 2;
    }
  }
  const size_t bytes = static_cast<size_t>(mib) << 20;
  // Filled once before timing, so that every page is mapped and the first pass pays no faults.
  std::vector<uint64_t> words(bytes / sizeof(uint64_t), 1);
  double bestRead = 0, bestWrite = 0;
  for (int pass = 0; pass < passes; ++pass) {
    const double read = ReadPass(words);
    const double write = WritePass(words, static_cast<uint64_t>(pass));
    if (bestRead == 0 || read < bestRead) bestRead = read;
    if (bestWrite == 0 || write < bestWrite) bestWrite = write;
  }
  std::printf("read_gb_per_s=%.2f write_gb_per_s=%.2f mib=%d passes=%d\n",
              static_cast<double>(bytes) / bestRead / 1e9,
              static_cast<double>(bytes) / bestWrite / 1e9, mib, passes);
  return 0;
}
