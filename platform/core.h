// The run time's core services: clock, the shared random generator, the managed memory figure
// and standard output.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

/// System time in milliseconds; only differences mean anything.
int32_t Millisecs();

/// The minimal-standard generator (multiplier 48271, modulus 2^31 - 1, by Schrage's method).
/// Every value advances the state twice and is made from the two new states s1, s2 as
/// ((s1 & 0x1FFFFFFC) + (s2 & 0x1FFFFFF8) / 2^27) / 2^29, in [0, 1).
class Random {
 public:
  static constexpr int32_t INITIAL_STATE = 4660;
  explicit Random(int32_t state = INITIAL_STATE) : state_(state) {}
  double Value();
  /// Uniform in [min(a, b), max(a, b)).
  double Float(double a, double b);
  /// Uniform over the integers from a to b, both included.
  int32_t Int(int32_t a, int32_t b);
  int32_t State() const { return state_; }

 private:
  int32_t Advance();
  int32_t state_;
};

/// The one generator shared by the whole program; it is never seeded, so every run draws the
/// same numbers. Tests and tools may put it back to its starting state.
Random& SharedRandom();
inline double Rnd(double a, double b) { return SharedRandom().Float(a, b); }
inline int32_t Rand(int32_t a, int32_t b) { return SharedRandom().Int(a, b); }
void ResetSharedRandom();

/// Bytes the program's own dynamically made objects, texts and arrays hold now: every
/// allocation through operator new adds its size, every release subtracts it. Counted by the
/// counting allocator, so 0 in a program that does not link it (polyglow::counting_allocator).
int64_t MemoryFigure();
/// Bytes the process may still map under its address-space and data limits (RLIMIT_AS and
/// RLIMIT_DATA, whichever leaves less), or -1 when neither is set or the figures cannot be read.
int64_t MemoryLeft();
/// Number of allocations through operator new so far (never decreases); for benchmarks. Like
/// the figure, counted only where the counting allocator is linked.
int64_t AllocationCount();

/// Writes all of `text` to standard output's descriptor, bypassing stdio's buffer: a write that
/// was interrupted or cut short goes on with the rest, and one a non-blocking descriptor
/// refuses for now (EAGAIN) is retried once poll says it takes more. False when a write
/// failed otherwise; errno says why.
bool WriteOut(std::string_view text);

/// Writes the text and CR LF to standard output as UTF-8, then flushes. A failed write is
/// ignored: nothing the program does depends on the line arriving.
void WriteLine(std::string_view utf8);

/// Opens /dev/null as each of standard input, output and error that is closed. The first
/// statement of main: a library opening a file or a connection is handed the lowest free
/// descriptor, and with standard output closed, the X connection became descriptor 1 and the
/// start-up line went into the X protocol stream.
void OpenClosedStandardDescriptors();

}  // namespace platform
