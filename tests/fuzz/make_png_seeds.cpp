// Writes the small PNG files the PNG fuzz target starts from, one of each layout the decoder
// must turn into 8-bit RGBA: grey of 1, 8 and 16 bits, grey with alpha, RGB with a
// transparent colour, a palette with transparency, 16-bit RGBA, Adam7 interlacing, and a file
// whose header claims far more pixels than it carries.
//
//   make-png-seeds DIRECTORY
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Layout {
  const char* name;
  int width, height, bitDepth, colorType, interlace;
  bool transparency;
};

// One sample value per (x, y, channel), so that every file has some structure to decode.
int Sample(int x, int y, int channel, int bitDepth) {
  const int top = (1 << bitDepth) - 1;
  return (x * 37 + y * 101 + channel * 59) % (top + 1);
}

int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Packs one row in the file's own layout: samples below 8 bits share bytes, 16-bit samples take
// two, most significant first.
std::vector<uint8_t> Row(const Layout& layout, int y) {
  const int channels = Channels(layout.colorType);
  const int bits = layout.bitDepth;
  std::vector<uint8_t> row((layout.width * channels * bits + 7) / 8, 0);
  int bit = 0;
  for (int x = 0; x < layout.width; ++x) {
    for (int c = 0; c < channels; ++c) {
      const int value = Sample(x, y, c, layout.colorType == PNG_COLOR_TYPE_PALETTE ? 2 : bits);
      if (bits == 16) {
        row[bit / 8] = static_cast<uint8_t>(value >> 8);
        row[bit / 8 + 1] = static_cast<uint8_t>(value);
      } else {
        row[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
      }
      bit += bits;
    }
  }
  return row;
}

bool Write(const std::string& path, const Layout& layout) {
  // Everything with a destructor is made before setjmp: libpng's longjmp would skip it.
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_bytep> pointers;
  for (int y = 0; y < layout.height; ++y) rows.push_back(Row(layout, y));
  for (auto& row : rows) pointers.push_back(row.data());
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, layout.width, layout.height, layout.bitDepth, layout.colorType,
               layout.interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {40, 60, 255}};
  png_byte alphas[3] = {0, 128, 255};
  png_color_16 transparent{};
  transparent.red = transparent.green = transparent.blue = transparent.gray = 3;
  if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 4);
    if (layout.transparency) png_set_tRNS(png, info, alphas, 3, nullptr);
  } else if (layout.transparency) {
    png_set_tRNS(png, info, nullptr, 0, &transparent);
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

void Chunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  const auto put32 = [out](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
  };
  put32(static_cast<uint32_t>(data.size()));
  const std::size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  put32(static_cast<uint32_t>(crc32(0, out->data() + start, out->size() - start)));
}

// 16000 x 16000 RGBA in a file of a few dozen bytes: a decoder that believed the header would
// ask for a gigabyte before finding the data missing.
bool WriteLyingHeader(const std::string& path) {
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const std::vector<uint8_t> header = {0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80, 8, 6, 0, 0, 0};
  Chunk(&bytes, "IHDR", header);
  Chunk(&bytes, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  Chunk(&bytes, "IEND", {});
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const Layout layouts[] = {
      {"grey1", 5, 3, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, false},
      {"grey8", 4, 3, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, false},
      {"grey16_adam7", 9, 9, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, false},
      {"grey_alpha8", 2, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE, false},
      {"rgb8_trns", 3, 2, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, true},
      {"palette4_trns", 5, 4, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, true},
      {"palette2_adam7", 8, 8, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, false},
      {"rgba16", 3, 3, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, false},
      {"rgba8_adam7", 8, 8, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, false},
      {"rgb8_1x1", 1, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, false},
  };
  for (const Layout& layout : layouts) {
    const std::string path = dir + "/" + layout.name + ".png";
    if (!Write(path, layout)) {
      std::fprintf(stderr, "make-png-seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (!WriteLyingHeader(dir + "/header_lie.png")) {
    std::fprintf(stderr, "make-png-seeds: cannot write %s/header_lie.png\n", dir.c_str());
    return 1;
  }
  return 0;
}
