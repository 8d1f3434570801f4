// The PNG decoder fed arbitrary bytes: each input is decoded as it stands and once more with
// every chunk's CRC made right, since a mutation almost always breaks a CRC and the decoder
// would stop there, before the header, palette, transparency and pixel data it should be
// exercised on. Either decode must succeed with a consistent image or fail with one line.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/image.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

uint32_t ReadBigEndian(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void WriteBigEndian(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// Walks the chunks after the 8-byte signature (length, type, data, CRC over type and data) and
// rewrites each CRC; a chunk whose length runs past the end is left as it is.
std::vector<uint8_t> WithCorrectCrcs(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> fixed(bytes.begin(), bytes.end());
  std::size_t at = 8;
  while (at + 12 <= fixed.size()) {
    const uint32_t length = ReadBigEndian(&fixed[at]);
    if (length > fixed.size() - at - 12) break;
    const uint8_t* typeAndData = &fixed[at + 4];
    const uint32_t crc =
        static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), typeAndData, length + 4));
    WriteBigEndian(&fixed[at + 8 + length], crc);
    at += 12 + static_cast<std::size_t>(length);
  }
  return fixed;
}

void Decode(std::span<const uint8_t> bytes) {
  platform::DecodedImage image;
  std::string error;
  if (platform::DecodePng(bytes, &image, &error)) {
    FUZZ_CHECK(image.width >= 1 && image.width <= 16384);
    FUZZ_CHECK(image.height >= 1 && image.height <= 16384);
    FUZZ_CHECK(image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4);
    return;
  }
  FUZZ_CHECK(!error.empty());
  FUZZ_CHECK(error.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  Decode(bytes);
  const std::vector<uint8_t> fixed = WithCorrectCrcs(bytes);
  if (fixed != std::vector<uint8_t>(bytes.begin(), bytes.end())) Decode(fixed);
  return 0;
}
