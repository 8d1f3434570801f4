// Runs a program to the end and collects what it wrote and how it exited.
#pragma once

#include <string>
#include <vector>

namespace tools_test {

struct Outcome {
  int status = -1;  ///< exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

/// Runs `program` with `args` (no shell), standard input closed, and waits for it.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace tools_test
