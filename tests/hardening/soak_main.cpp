// polyglow-soak: the frame loop's work on the demo's crowd for many frames, without a window,
// checking the crowd and the memory after every frame.
//
//   polyglow-soak [--frames N] [--max-rss-mb N] [--help]
//
// The frames must be more than soak::SETTLE_FRAME, where the memory rule starts. Prints one line
// with the figures and exits 0 when every rule held; prints the first broken rule (or that
// memory ran out) and exits 1 otherwise; exits 2 on bad arguments.
#include <charconv>
#include <cstdio>
#include <new>
#include <string_view>

#include "tests/hardening/soak.h"

namespace {

constexpr const char* USAGE = "usage: polyglow-soak [--frames N] [--max-rss-mb N] [--help]";

bool ParseCount(std::string_view text, int64_t* value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, *value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && *value >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  soak::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help") {
      std::printf("%s\n", USAGE);
      return 0;
    }
    int64_t value = 0;
    if ((option != "--frames" && option != "--max-rss-mb") || i + 1 == argc ||
        !ParseCount(argv[i + 1], &value)) {
      std::fprintf(stderr, "polyglow-soak: bad argument '%s'\n%s\n", argv[i], USAGE);
      return 2;
    }
    ++i;
    if (option == "--frames") options.frames = value;
    if (option == "--max-rss-mb") options.maxResidentKb = value * 1024;
  }
  // The memory rule compares every frame after SETTLE_FRAME with that one; a shorter run would
  // pass without the rule ever being checked.
  if (options.frames <= soak::SETTLE_FRAME) {
    std::fprintf(stderr,
                 "polyglow-soak: --frames must be over %lld, the frame the memory rule starts "
                 "from, not %lld\n%s\n",
                 static_cast<long long>(soak::SETTLE_FRAME), static_cast<long long>(options.frames),
                 USAGE);
    return 2;
  }
  soak::Report report;
  try {
    report = soak::Run(options);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "polyglow-soak: out of memory running %lld frames\n",
                 static_cast<long long>(options.frames));
    return 1;
  }
  const std::string figures = soak::Describe(report, options);
  if (!report.failure.empty()) {
    std::fprintf(stderr, "polyglow-soak: %s\npolyglow-soak: %s\n", report.failure.c_str(),
                 figures.c_str());
    return 1;
  }
  std::printf("polyglow-soak: %s\n", figures.c_str());
  return 0;
}
