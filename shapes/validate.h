// POLYGLOW_ASSERT: the checks that builds with POLYGLOW_VALIDATE make of the library's own
// structures (the broad phase's cells after every Update). Such a build stops at the first
// check that fails, naming it; every other build compiles the condition but never runs it, so
// a check cannot rot unseen.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace validate {

[[noreturn]] inline void Failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "polyglow: check failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

}  // namespace validate

#if defined(POLYGLOW_VALIDATE) && POLYGLOW_VALIDATE
#define POLYGLOW_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::validate::Failed(#condition, __FILE__, __LINE__))
#else
#define POLYGLOW_ASSERT(condition) static_cast<void>(sizeof((condition) ? 1 : 0))
#endif
