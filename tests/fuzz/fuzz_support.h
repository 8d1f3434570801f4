// What every fuzz target shares: reading typed values from the input bytes, and a check that
// stops the run loudly, so that libFuzzer keeps the input and the corpus replay fails.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                     \
  do {                                                            \
    if (!(condition)) fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (0)

namespace fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

/// Reads the input front to back; once it is used up every read gives 0, so a program cut
/// short still runs to its end with harmless operations.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  uint16_t U16() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }

  uint32_t U32() {
    const uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }

  /// A float chosen to reach the interesting cases often: small steps (coincident and
  /// collinear points), screen-sized values, the special values, or any bit pattern.
  float Float() {
    const uint8_t mode = Byte();
    if (mode < 64) return static_cast<float>(static_cast<int8_t>(Byte())) / 4.0f;
    if (mode < 112) return static_cast<float>(U16()) / 32.0f - 1024.0f;
    if (mode < 160) return SPECIAL[Byte() % SPECIAL_COUNT];
    return std::bit_cast<float>(U32());
  }

 private:
  static constexpr float SPECIAL[] = {
      0.0f,
      -0.0f,
      1.0f,
      -1.0f,
      __builtin_nanf(""),
      -__builtin_nanf(""),
      __builtin_inff(),
      -__builtin_inff(),
      3.4028235e38f,  // the largest float
      -3.4028235e38f,
      1.17549435e-38f,  // the smallest normal float
      1.4e-45f,         // the smallest subnormal
      -1.4e-45f,
      1e-30f,
      1e30f,
      1e-5f,        // the parallel limit of the crossing test
      16777216.0f,  // 2^24: adding 1 no longer changes it
      16777215.0f,
      85899345920.0f,  // 2^31 zones of 40: one past the Int range
      -85899345920.0f,
      360.0f,
      40.0f,
      -40.0f,
      10.0f,
      -10.0f,
      1024.0f,
      768.0f,
  };
  static constexpr std::size_t SPECIAL_COUNT = sizeof SPECIAL / sizeof SPECIAL[0];

  const uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

/// True when the two floats have the same bits: NaN-safe "unchanged".
inline bool SameBits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

}  // namespace fuzz
