// PNG decoding with libpng, from memory, into 8-bit RGBA.
//
// libpng reports errors by longjmp back to the frame that called setjmp. A longjmp skips
// destructors, so the two functions that call setjmp (ReadHeader, ReadRows) hold nothing but
// plain values and pointers; every buffer is owned by DecodePng's frame, which libpng never jumps
// through.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/image.h"

namespace platform {
namespace {

// Larger sides are refused before any pixel buffer is made.
constexpr png_uint_32 MAX_SIDE = 16384;
// Deflate expands at most about 1032 to 1, so pixel data larger than this multiple of the whole
// file cannot be in it: such a header is a lie, and believing it would allocate for nothing.
constexpr uint64_t MAX_EXPANSION = 1100;
// Chunks libpng may keep in memory beyond the pixels' own (texts and the like): a handful.
constexpr png_uint_32 MAX_KEPT_CHUNKS = 32;

struct PngSource {
  const uint8_t* data;
  std::size_t size;
  std::size_t offset;
  char message[200];
};

void ReadFromSource(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->offset) png_error(png, "the file ends early");
  std::memcpy(out, source->data + source->offset, count);
  source->offset += count;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

struct Header {
  png_uint_32 width;
  png_uint_32 height;
  bool hadAlpha;
  uint64_t storedBytes;  // filtered rows as the file holds them, before any expansion
};

// A chunk's data must be in the file, so a length beyond the file's is a lie. This libpng only
// warns about a chunk over its allocation cap and then allocates the whole claimed length (1.5 GB
// for a 45-byte file with a text chunk), so the chunks the pixels do not need (everything but
// the header, palette, transparency, image data and end) are skipped unread, as libpng skips
// an unknown chunk; the cap and the count of kept chunks bound whatever libpng still holds.
// Image data is read piecewise and keeps libpng's own bound by the image's size.
bool ReadHeader(png_structp png, png_infop info, std::size_t fileSize, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
  png_set_chunk_malloc_max(png, fileSize);
  png_set_chunk_cache_max(png, MAX_KEPT_CHUNKS);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  const png_byte colorType = png_get_color_type(png, info);
  const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->hadAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;
  header->storedBytes = static_cast<uint64_t>(header->height) * (png_get_rowbytes(png, info) + 1);

  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  if (!header->hadAlpha) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
      png_get_rowbytes(png, info) != static_cast<png_size_t>(header->width) * 4) {
    png_error(png, "unsupported pixel layout");
  }
  return true;
}

bool ReadRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, info);
  return true;
}

struct PngReadStruct {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

}  // namespace

bool DecodePng(std::span<const uint8_t> bytes, DecodedImage* out, std::string* error) {
  auto fail = [error](std::string_view reason) {
    if (error) *error = std::string(reason);
    return false;
  };
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return fail("not a PNG image");
  }
  PngSource source{bytes.data(), bytes.size(), 0, {}};
  PngReadStruct read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
  if (read.png) read.info = png_create_info_struct(read.png);
  if (!read.info) return fail("PNG decoder: out of memory");
  png_set_read_fn(read.png, &source, ReadFromSource);

  Header header{};
  if (!ReadHeader(read.png, read.info, bytes.size(), &header)) {
    return fail(std::string("PNG decoder: ") + source.message);
  }
  if (header.storedBytes > MAX_EXPANSION * bytes.size() + 65536) {
    return fail("PNG decoder: the image is larger than its file can hold");
  }

  DecodedImage image;
  image.width = static_cast<int>(header.width);
  image.height = static_cast<int>(header.height);
  image.hadAlpha = header.hadAlpha;
  const std::size_t stride = static_cast<std::size_t>(header.width) * 4;
  image.rgba.resize(stride * header.height);
  std::vector<png_bytep> rows(header.height);
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = image.rgba.data() + r * stride;
  if (!ReadRows(read.png, read.info, rows.data())) {
    return fail(std::string("PNG decoder: ") + source.message);
  }
  *out = std::move(image);
  return true;
}

}  // namespace platform
