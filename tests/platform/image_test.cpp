// Embedded files and PNG decoding: every PNG layout comes out as 8-bit RGBA, the mask touches
// only images without alpha, and a file that is not a sound PNG is refused with one line.
#include "platform/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/embedded.h"
#include "test_png.h"

namespace {

using platform_test::EncodePng;
using platform_test::RegisterCopy;

// Static storage matters here: the registry hands back the very address it was given, so
// registered bytes must outlive every lookup. The two arrays differ in length as well as address,
// which shows which registration won.
const uint8_t FIRST[] = {1, 2, 3};
const uint8_t SECOND[] = {9, 9};

TEST(EmbeddedFiles, OpenByAddressAndKeepTheFirstRegistration) {
  platform::RegisterEmbeddedFile("twice.bin", FIRST, sizeof FIRST);
  platform::RegisterEmbeddedFile("twice.bin", SECOND, sizeof SECOND);
  const auto opened = platform::OpenEmbedded("incbin::twice.bin");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->data(), FIRST);
  EXPECT_EQ(opened->size(), sizeof FIRST);

  struct Miss {
    const char* address;
    const char* why;
  };
  const Miss misses[] = {
      {"incbin::unknown.bin", "never registered"},
      {"twice.bin", "no prefix"},
      {"file::twice.bin", "another prefix"},
      {"INCBIN::twice.bin", "the prefix is case-sensitive"},
      {"incbin::", "empty name"},
      {"incbin::twice.bin ", "names are exact"},
  };
  // Registrations last beyond a test. The empty-name row therefore needs to run before the next
  // test, which registers that name; gtest's default definition order provides this.
  for (const Miss& miss : misses) {
    EXPECT_FALSE(platform::OpenEmbedded(miss.address).has_value()) << miss.why;
  }
}

TEST(EmbeddedFiles, AnEmptyNameCanBeRegisteredLikeAnyOther) {
  platform::RegisterEmbeddedFile("", SECOND, sizeof SECOND);
  // The prefix with nothing after it looks up the empty name, which is found once registered.
  const auto opened = platform::OpenEmbedded("incbin::");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->data(), SECOND);
}

// Every layout libpng writes: grey, grey with alpha, colour, colour with alpha, 16 bits per
// channel and a palette, each of 3 pixels, decoded to the same 8-bit RGBA.
TEST(DecodePng, EveryLayoutBecomesEightBitRgba) {
  // One row holds the raw input in libpng's in-memory layout and the expected output. The 12
  // expected bytes are 3 pixels of 4 channels; colormap stays empty for the layouts without a
  // palette.
  struct Case {
    const char* name;
    uint32_t format;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> colormap;
    bool hasAlpha;
    std::array<uint8_t, 12> rgba;
  };
  // Copies the values in the machine's own byte order, which is how libpng's linear formats read
  // 16-bit samples. 32896 is 128 * 257, so scaling 65535 down to 255 gives exactly 128.
  auto u16 = [](std::initializer_list<uint16_t> values) {
    std::vector<uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
  };
  // Grey is repeated into red, green and blue, and a missing alpha becomes 255. Colour under zero
  // alpha is kept: grey 10 with alpha 0 gives 10, 10, 10, 0. Palette pixels are indices: with {2,
  // 0, 1} the first pixel takes entry 2, the colour 0, 0, 50.
  const Case cases[] = {
      {"grey",
       PNG_FORMAT_GRAY,
       {0, 128, 255},
       {},
       false,
       {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      {"grey alpha",
       PNG_FORMAT_GA,
       {10, 0, 128, 77, 255, 255},
       {},
       true,
       {10, 10, 10, 0, 128, 128, 128, 77, 255, 255, 255, 255}},
      {"rgb",
       PNG_FORMAT_RGB,
       {1, 2, 3, 40, 50, 60, 255, 0, 7},
       {},
       false,
       {1, 2, 3, 255, 40, 50, 60, 255, 255, 0, 7, 255}},
      {"rgba",
       PNG_FORMAT_RGBA,
       {1, 2, 3, 4, 40, 50, 60, 70, 255, 0, 7, 255},
       {},
       true,
       {1, 2, 3, 4, 40, 50, 60, 70, 255, 0, 7, 255}},
      // Linear 16-bit values: 0, about one half and full, scaled to 8 bits with rounding.
      {"16-bit",
       PNG_FORMAT_LINEAR_Y,
       u16({0, 32896, 65535}),
       {},
       false,
       {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
      {"palette",
       PNG_FORMAT_RGB_COLORMAP,
       {2, 0, 1},
       {200, 0, 0, 0, 100, 0, 0, 0, 50},
       false,
       {0, 0, 50, 255, 200, 0, 0, 255, 0, 100, 0, 255}},
      {"palette alpha",
       PNG_FORMAT_RGBA_COLORMAP,
       {1, 0, 1},
       {200, 0, 0, 255, 0, 100, 0, 30},
       true,
       {0, 100, 0, 30, 200, 0, 0, 255, 0, 100, 0, 30}},
  };
  for (const Case& c : cases) {
    // The encoder wants the palette size in entries, not bytes: 9 bytes of RGB make 3 entries, 8
    // bytes of RGBA make 2, and an empty colormap gives 0.
    const std::vector<uint8_t> png =
        EncodePng(3, 1, c.format, c.pixels.data(), c.colormap.empty() ? nullptr : c.colormap.data(),
                  static_cast<int>(c.colormap.size() / (c.hasAlpha ? 4 : 3)));
    ASSERT_FALSE(png.empty()) << c.name;
    platform::DecodedImage image;
    std::string error;
    ASSERT_TRUE(platform::DecodePng(png, &image, &error)) << c.name << ": " << error;
    EXPECT_EQ(image.width, 3) << c.name;
    EXPECT_EQ(image.height, 1) << c.name;
    EXPECT_EQ(image.hadAlpha, c.hasAlpha) << c.name;
    // Asserted rather than expected, because the loop below indexes all 12 bytes.
    ASSERT_EQ(image.rgba.size(), 12u) << c.name;
    for (int i = 0; i < 12; ++i) {
      // The 16-bit and linear cases go through libpng's own conversions: allow one step.
      const int tolerance = c.format & PNG_FORMAT_FLAG_LINEAR ? 1 : 0;
      EXPECT_NEAR(image.rgba[static_cast<size_t>(i)], c.rgba[static_cast<size_t>(i)], tolerance)
          << c.name << " byte " << i;
    }
  }
}

TEST(LoadImage, MaskMakesBlackTransparentOnlyWithoutAlpha) {
  // The second pixel is one step of blue away from black, so a mask that matched nearly black
  // colours would be caught. Both arrays hold the same three colours; only the presence of an
  // alpha channel differs.
  const uint8_t rgb[] = {0, 0, 0, 0, 0, 1, 255, 255, 255};
  const uint8_t rgba[] = {0, 0, 0, 255, 0, 0, 1, 255, 255, 255, 255, 255};
  // The first registration of a name wins, so these names must not be reused with other bytes
  // elsewhere in the same process.
  RegisterCopy("mask-rgb.png", EncodePng(3, 1, PNG_FORMAT_RGB, rgb));
  RegisterCopy("mask-rgba.png", EncodePng(3, 1, PNG_FORMAT_RGBA, rgba));
  struct Case {
    const char* address;
    int flags;
    std::array<uint8_t, 3> alphas;
  };
  // The last row is the one that separates the rules: the default flags mask the RGB file, yet the
  // black pixel of the RGBA file keeps its alpha of 255.
  const Case cases[] = {
      {"incbin::mask-rgb.png", platform::IMAGE_DEFAULT, {0, 255, 255}},
      {"incbin::mask-rgb.png", platform::IMAGE_MASKED, {0, 255, 255}},
      {"incbin::mask-rgb.png", platform::IMAGE_FILTERED, {255, 255, 255}},
      {"incbin::mask-rgb.png", 0, {255, 255, 255}},
      {"incbin::mask-rgba.png", platform::IMAGE_DEFAULT, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto image = platform::LoadImage(c.address, c.flags, &error);
    ASSERT_TRUE(image) << c.address << ": " << error;
    for (int i = 0; i < 3; ++i) {
      // Alpha is the fourth byte of each pixel, so the indices read are 3, 7 and 11.
      EXPECT_EQ(image->Pixels().rgba[static_cast<size_t>(i * 4 + 3)],
                c.alphas[static_cast<size_t>(i)])
          << c.address << " flags " << c.flags << " pixel " << i;
    }
  }
}

TEST(LoadImage, UnknownAddressesFailWithOneLine) {
  for (const char* address : {"incbin::no-such.png", "no-such.png", "/tmp/x.png"}) {
    // Declared inside the loop so that a message left by the previous address cannot satisfy the
    // checks.
    std::string error;
    EXPECT_EQ(platform::LoadImage(address, platform::IMAGE_DEFAULT, &error), nullptr) << address;
    EXPECT_NE(error.find(address), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// PNG chunk: length, type, data, CRC over type and data.
std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  // PNG integers are big-endian: the shifts 24, 16, 8, 0 write a length of 13 as 0, 0, 0, 13.
  auto put32 = [&out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  put32(static_cast<uint32_t>(data.size()));
  // Exactly four characters are taken, without the terminator, so type must have at least four.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put32(static_cast<uint32_t>(crc));
  return out;
}

// A file that only claims a size: signature, header, a few bytes of image data, end.
std::vector<uint8_t> ClaimingPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Width and height take 8 bytes and the five fields below complete the 13 that IHDR requires.
  // The whole file is 61 bytes whatever size it claims.
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  for (const auto& chunk :
       {Chunk("IHDR", ihdr), Chunk("IDAT", {0x78, 0x9C, 0x03, 0x00}), Chunk("IEND", {})}) {
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

TEST(DecodePng, UnsoundFilesAreRefusedWithOneLine) {
  std::vector<uint8_t> pixels(16 * 16 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> good = EncodePng(16, 16, PNG_FORMAT_RGBA, pixels.data());
  // The cuts and flips below use fixed offsets up to 33, which must lie inside the file.
  ASSERT_GT(good.size(), 100u);
  platform::DecodedImage image;
  std::string error;
  // Shows that the undamaged file decodes, so the refusals of its cut and flipped copies come from
  // the damage alone.
  ASSERT_TRUE(platform::DecodePng(good, &image, &error)) << error;

  auto truncated = [&good](size_t size) {
    return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size));
  };
  // Changes a single bit in a copy. Offset 20 is the first byte of the height, after 8 bytes of
  // signature, 8 of length and type and 4 of width, so the header no longer matches its checksum.
  auto flipped = [&good](size_t at) {
    std::vector<uint8_t> bytes = good;
    bytes[at] ^= 0x40;
    return bytes;
  };
  std::vector<uint8_t> garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 131 + 7);
  // The valid signature gets past the first check, so the failure has to come from reading chunks.
  // The garbage starts 7, 138, 13, 144, which reads as a chunk length of about 126 million.
  std::vector<uint8_t> signatureThenGarbage = truncated(8);
  signatureThenGarbage.insert(signatureThenGarbage.end(), garbage.begin(), garbage.end());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Offset 33 is the end of the header: 8 bytes of signature and a 25-byte IHDR chunk. The end
  // chunk is 12 bytes, so cutting those leaves the image data whole and the file must still be
  // refused. 16384 x 16384 pixels of 4 bytes are 2^30 bytes.
  const Case cases[] = {
      {"empty", {}},
      {"signature only", truncated(8)},
      {"cut in the header", truncated(20)},
      {"cut after the header", truncated(33)},
      {"cut in the image data", truncated(good.size() / 2)},
      {"cut before the end chunk", truncated(good.size() - 12)},
      {"garbage", garbage},
      {"signature then garbage", signatureThenGarbage},
      {"header CRC broken", flipped(20)},
      {"image data broken", flipped(good.size() / 2)},
      {"wider than 16384", ClaimingPng(16385, 1)},
      {"no pixels", ClaimingPng(0, 1)},
      {"a gigabyte claimed by a tiny file", ClaimingPng(16384, 16384)},
  };
  for (const Case& c : cases) {
    // An exact-size copy on the heap, so that a read past the end is caught by the sanitizers.
    const std::vector<uint8_t> bytes(c.bytes);
    platform::DecodedImage out;
    // A marker that no case has as its width, so any write to the field shows in the last check.
    out.width = 99;
    std::string reason;
    EXPECT_FALSE(platform::DecodePng(bytes, &out, &reason)) << c.name;
    EXPECT_FALSE(reason.empty()) << c.name;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name << ": " << reason;
    EXPECT_EQ(out.width, 99) << c.name << ": a failed decode leaves the output alone";
  }
}

// Linux reports ru_maxrss in KiB. It is the highest value since the process began and does not
// fall when memory is released, so the difference of two readings shows only growth beyond the
// earlier peak.
int64_t PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A chunk header may claim up to 2^31 - 1 bytes. The decoder must not believe more than the
// file holds: 45 bytes claiming a 1.5 GB text chunk once cost 1.4 GiB of memory before the
// short file was noticed. Each case fails with one line and leaves the process's peak memory
// where it was, within a few MiB.
TEST(DecodePng, ALyingChunkLengthCostsNoMemory) {
  const std::vector<uint8_t> header = {0, 0, 0, 5, 0, 0, 0, 4, 8, 3, 0, 0, 0};  // 5 x 4, palette
  // Mixes the critical PLTE and IDAT, several standard optional chunks and abCd, which no standard
  // defines, since a decoder may treat each kind differently.
  const char* const types[] = {"sPLT", "iTXt", "tEXt", "zTXt", "iCCP",
                               "PLTE", "tRNS", "abCd", "IDAT"};
  for (const char* type : types) {
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::vector<uint8_t> ihdr = Chunk("IHDR", header);
    file.insert(file.end(), ihdr.begin(), ihdr.end());
    file.insert(file.end(), {0x59, 0x68, 0x2F, 0x00});  // 1,500,000,000
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), {'a', 'b', 'c', 'd'});
    // 8 bytes of signature, 25 of header, 4 of length, 4 of type and 4 of data; the file ends
    // where the claimed data has barely begun.
    ASSERT_EQ(file.size(), 45u);

    const int64_t before = PeakResidentKb();
    platform::DecodedImage out;
    std::string reason;
    EXPECT_FALSE(platform::DecodePng(file, &out, &reason)) << type;
    EXPECT_FALSE(reason.empty()) << type;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << type << ": " << reason;
    // The limit is 16 MiB in KiB. Believing the length and touching that memory would add about
    // 1,464,000 KiB, so the margin absorbs ordinary noise without hiding the failure.
    EXPECT_LT(PeakResidentKb() - before, 16 * 1024) << type;
  }
}

// Skipping the chunks the pixels do not need changes no pixel: a text chunk and a gamma chunk
// in a sound file are passed over.
TEST(DecodePng, AncillaryChunksChangeNoPixel) {
  std::vector<uint8_t> pixels(8 * 8 * 4);
  // Since 13 is odd, the 256 bytes take each value from 0 to 255 exactly once, alpha included.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13 + 1);
  const std::vector<uint8_t> plain = EncodePng(8, 8, PNG_FORMAT_RGBA, pixels.data());
  std::vector<uint8_t> annotated(plain.begin(), plain.begin() + 33);  // signature and header
  // The new chunks go right after the header because gAMA must precede the image data. Its value
  // 0x2710 is 10000, a gamma of 0.1, so applying it would visibly change the pixels.
  for (const auto& chunk : {Chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}),
                            Chunk("gAMA", {0, 0, 0x27, 0x10})}) {
    annotated.insert(annotated.end(), chunk.begin(), chunk.end());
  }
  annotated.insert(annotated.end(), plain.begin() + 33, plain.end());
  platform::DecodedImage image;
  std::string error;
  ASSERT_TRUE(platform::DecodePng(annotated, &image, &error)) << error;
  EXPECT_EQ(image.rgba, pixels);
}

TEST(LoadImage, ACorruptEmbeddedFileFailsNamingIt) {
  // 0x55 already differs from the signature's first byte, 0x89, so the file is refused as not a
  // PNG before any chunk counts.
  RegisterCopy("corrupt.png", std::vector<uint8_t>(64, 0x55));
  std::string error;
  EXPECT_EQ(platform::LoadImage("incbin::corrupt.png", -1, &error), nullptr);
  EXPECT_NE(error.find("incbin::corrupt.png"), std::string::npos) << error;
  EXPECT_NE(error.find("not a PNG"), std::string::npos) << error;
}

}  // namespace
