// The shared generator written out a second time, with 64-bit products instead of Schrage's
// method, so that a slip in the platform's arithmetic cannot hide behind the same slip here.
#pragma once

#include <cstdint>

class ReferenceRandom {
 public:
  int64_t Advance() {
    state_ = state_ * 48271 % 2147483647;
    return state_;
  }
  /// Two fresh states make one value in [0, 1).
  double Value() {
    const int64_t s1 = Advance();
    const int64_t s2 = Advance();
    return (static_cast<double>(s1 & 0x1FFFFFFC) +
            static_cast<double>(s2 & 0x1FFFFFF8) / 134217728.0) /
           536870912.0;
  }
  int64_t State() const { return state_; }

 private:
  int64_t state_ = 4660;
};
