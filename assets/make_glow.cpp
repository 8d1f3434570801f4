// make-glow: writes the glow image, a 64 x 36 RGBA PNG.
//
//   make-glow OUTPUT.png
//
// Rows 0-31 (the cap): the upper half of a round glow centred on the point (32, 32), its alpha
// at distance d from that point taken from the line's cross-section at the same distance from
// its middle, so that a cap closes a line without a seam. The six pixels nearer than 2 to the
// centre are the bright core. Rows 32-33 are empty. Row 34 repeats row 31 and row 35 is the
// cross-section: a line samples row 35 stretched along its length, and with bilinear sampling
// its ends blend toward row 34.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 36;
constexpr int CAP_ROWS = 32;
constexpr double CENTRE_X = 32, CENTRE_Y = 32;

// A line's cross-section: a faint glow rising from 1 at the edges to 28 beside the middle, and
// a bright core of two pixels flanked by 85.
constexpr std::array<uint8_t, WIDTH> CROSS_SECTION = {
    1,  2,  2,  2,  3,  3,  4,  5,  6,  7,   8,   9,  10, 12, 13, 14, 15, 17, 18, 19, 21, 22,
    23, 24, 25, 26, 26, 27, 28, 28, 85, 250, 252, 85, 28, 28, 27, 26, 26, 25, 24, 23, 22, 21,
    19, 18, 17, 15, 14, 13, 12, 10, 9,  8,   7,   6,  5,  4,  3,  3,  2,  2,  2,  1};

// The cross-section at distance d from the middle, read off the left half: column 31 - d,
// interpolated between its neighbours. Used for d in [2, 31], where the columns are 0 to 29.
double CrossSectionAt(double d) {
  const double column = 31 - d;
  const int left = static_cast<int>(std::floor(column));
  const double t = column - left;
  const int right = left + 1 < WIDTH ? left + 1 : left;
  return CROSS_SECTION[left] * (1 - t) + CROSS_SECTION[right] * t;
}

uint8_t CapAlpha(int column, int row) {
  // The core: the two brightest pixels just above the centre, and the four around them.
  if (row == 31 && column == 31) return 250;
  if (row == 31 && column == 32) return 252;
  if ((row == 30 && (column == 31 || column == 32)) ||
      (row == 31 && (column == 30 || column == 33)))
    return 78;
  const double d = std::hypot(column + 0.5 - CENTRE_X, row + 0.5 - CENTRE_Y);
  if (d <= 31) return static_cast<uint8_t>(std::lround(CrossSectionAt(d < 2 ? 2 : d)));
  // The rim just outside the glow's radius keeps the faintest value, so the disc fades out
  // rather than stopping; the corners beyond it are empty.
  return d < 32 ? 1 : 0;
}

uint8_t Alpha(int column, int row) {
  if (row < CAP_ROWS) return CapAlpha(column, row);
  if (row == 34) return CapAlpha(column, 31);
  if (row == 35) return CROSS_SECTION[column];
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-glow OUTPUT.png\n");
    return 2;
  }
  std::vector<uint8_t> rgba(WIDTH * HEIGHT * 4);
  for (int row = 0; row < HEIGHT; ++row) {
    for (int column = 0; column < WIDTH; ++column) {
      uint8_t* pixel = &rgba[(row * WIDTH + column) * 4];
      const uint8_t alpha = Alpha(column, row);
      // White wherever anything shows; fully transparent pixels are all zero, so that the
      // file says nothing about colours that are never seen.
      const uint8_t white = alpha > 0 ? 255 : 0;
      pixel[0] = pixel[1] = pixel[2] = white;
      pixel[3] = alpha;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = WIDTH;
  image.height = HEIGHT;
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[1], 0, rgba.data(), WIDTH * 4, nullptr)) {
    std::fprintf(stderr, "make-glow: cannot write %s: %s\n", argv[1], image.message);
    return 1;
  }
  return 0;
}
