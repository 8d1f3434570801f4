// Clock, the shared random generator and standard output.
#include "platform/core.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

namespace platform {

int32_t Millisecs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // Callers only subtract readings, so the clock may wrap: keep the low 32 bits through unsigned
  // arithmetic, which wraps by definition where a signed conversion of a large count would not.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}

// state * 48271 mod (2^31 - 1) without a 64-bit product: with m = a*q + r and r < q, both terms
// stay inside 32 bits and their difference is the residue, short of m at most once.
int32_t Random::Advance() {
  constexpr int32_t A = 48271;
  constexpr int32_t M = 2147483647;
  constexpr int32_t Q = M / A;  // 44488
  constexpr int32_t R = M % A;  // 3399
  int32_t next = A * (state_ % Q) - R * (state_ / Q);
  if (next < 0) next += M;
  state_ = next;
  return next;
}

double Random::Value() {
  const int32_t s1 = Advance();
  const int32_t s2 = Advance();
  // s1 gives the top 27 bits of the fraction, s2 the two below them.
  return (static_cast<double>(s1 & 0x1FFFFFFC) +
          static_cast<double>(s2 & 0x1FFFFFF8) / 134217728.0) /
         536870912.0;
}

double Random::Float(double a, double b) {
  const double low = a < b ? a : b;
  const double span = a < b ? b - a : a - b;
  return low + Value() * span;
}

int32_t Random::Int(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  // The count b - a + 1 reaches 2^32 for the full Int range; in 64 bits nothing overflows, and
  // since the value is at most 1 - 2^-53 the product truncates to at most count - 1.
  const int64_t count = static_cast<int64_t>(b) - a + 1;
  const int64_t step = static_cast<int64_t>(Value() * static_cast<double>(count));
  return static_cast<int32_t>(a + step);
}

Random& SharedRandom() {
  static Random generator;
  return generator;
}

void ResetSharedRandom() { SharedRandom() = Random(); }

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so open hands out exactly this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

bool WriteOut(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      // POLLERR or POLLHUP come back at once and the next write reports the cause.
      while (poll(&out, 1, -1) < 0 && errno == EINTR) {
      }
    } else if (written == 0 || errno != EINTR) {
      if (written == 0) errno = EIO;
      return false;
    }
  }
  return true;
}

void WriteLine(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fwrite("\r\n", 1, 2, stdout);
  std::fflush(stdout);
}

}  // namespace platform
