// Runs a program, or a piece of a test, in a child process with a time limit, and collects what
// it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tools_test {

/// What a child did: its exit status, or the signal that ended it, or neither when it was still
/// running at the time limit and was killed.
struct Ended {
  std::optional<int> status;
  std::optional<int> signal;
  std::string out;  ///< standard output, up to the limit the caller kept
  int64_t outBytes = 0;
  std::string err;
};

/// A program to run (no shell), with the environment variables it gets on top of ours.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  bool closeStdout = false;
};

/// Run in the child just before the program starts, its descriptors in place: for limits, the
/// umask, signal dispositions, a changed standard output.
using BeforeExec = std::function<void()>;

/// A started child and the read ends of its standard output (-1 when closed) and error.
struct Started {
  pid_t pid = -1;
  int outFd = -1;
  int errFd = -1;
};

/// Starts `run` as RunFor does and returns at once; Collect finishes it. pid -1 on failure.
Started Spawn(const Command& run, const BeforeExec& beforeExec = {});

inline constexpr size_t KEEP_ALL = std::numeric_limits<size_t>::max();

/// Reads the child's standard output and error (either fd may be -1) until both close or
/// `seconds` pass, then reaps it, killing it first if it is still running. Both pipes are
/// drained together: a child that fills one while we wait on the other would block for ever.
/// Of standard output the first `outKept` bytes are kept and all of them counted.
Ended Collect(pid_t pid, int outFd, int errFd, int seconds, size_t outKept = KEEP_ALL);

/// Runs `run` with standard input on /dev/null; standard output comes back unless closed.
Ended RunFor(const Command& run, int seconds, size_t outKept = KEEP_ALL,
             const BeforeExec& beforeExec = {});

struct Outcome {
  int status = -1;  ///< exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

/// Runs `program` with `args` to its end (at most a few minutes) and waits for it.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace tools_test
