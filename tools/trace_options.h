// The trace tool's command line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/demo.h"

namespace trace {

inline constexpr const char* USAGE =
    "usage: polyglow-trace [--frames K] [--pointer X,Y] [--shot FILE.png] [--shapes N] "
    "[--threads N] [--help]";

struct Options {
  /// Frames to run after start-up; 0 prints the start-up line only.
  int32_t frames = 60;
  /// Where the pointer stays for the whole run; (0, 0) as when it never moved.
  int32_t pointerX = 0;
  int32_t pointerY = 0;
  /// Where to write a PNG of the last frame; empty for none.
  std::string shot;
  /// The crowd's size, 1 to demo::MAX_CROWD_SIZE.
  int32_t shapes = demo::CROWD_SIZE;
  /// Threads for the frames' collision work, 1 to demo::MAX_THREADS; 0 for the default. The
  /// trace is the same for every number.
  int32_t threads = 0;
  /// --help: print the usage on standard output and do nothing else.
  bool help = false;
};

/// Parses the arguments after the program name; each option's value follows it as the next
/// argument or after '=' ("--frames 5", "--frames=5"). An option given more than once takes its
/// last value, so that a script can override what it was handed by appending. False with a
/// one-line reason in `error` for an unknown option, a missing or malformed value, a negative
/// frame count, a crowd size outside 1 to demo::MAX_CROWD_SIZE, or a shot asked for with no
/// frame to show.
bool ParseOptions(std::span<const char* const> args, Options* options, std::string* error);

}  // namespace trace
