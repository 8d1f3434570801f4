#include "tools/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace trace {

namespace {

// libpng reports errors by longjmp; the message is kept here so that it can be returned as
// the one-line reason.
struct WriteState {
  char message[256] = "";
};

void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const std::string& path, int width, int height, std::span<const uint32_t> argb,
              std::string* error) {
  if (width <= 0 || height <= 0 ||
      argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    *error = "cannot write " + path + ": no pixels of " + std::to_string(width) + " x " +
             std::to_string(height);
    return false;
  }
  // Every row is converted before libpng runs: nothing that owns memory may live between
  // setjmp and a longjmp out of libpng.
  std::vector<png_byte> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgb[i * 3 + 0] = static_cast<png_byte>(argb[i] >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(argb[i] >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(argb[i]);
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (size_t r = 0; r < rows.size(); ++r)
    rows[r] = rgb.data() + r * static_cast<size_t>(width) * 3;

  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  WriteState state;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // volatile: it is read after libpng may have jumped back to the setjmp below.
  volatile bool written = false;
  if (png && info) {
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, file);
      png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                   PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                   PNG_FILTER_TYPE_DEFAULT);
      png_write_info(png, info);
      png_write_image(png, rows.data());
      png_write_end(png, nullptr);
      written = true;
    }
  } else {
    std::snprintf(state.message, sizeof state.message, "out of memory");
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // A full disk shows up only when the buffered bytes are flushed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = "cannot write " + path + ": " + (written ? std::strerror(errno) : state.message);
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace trace
