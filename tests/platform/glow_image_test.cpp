// The glow image built into the program, decoded by the program's own loader: its content is
// what the glow lines are drawn from, so every band is checked against the rule it must meet.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/glow.h"
#include "platform/embedded.h"
#include "platform/image.h"

namespace {

constexpr int WIDTH = 64;
constexpr int HEIGHT = 36;

constexpr std::array<int, WIDTH> ROW_35 = {
    1,  2,  2,  2,  3,  3,  4,  5,  6,  7,   8,   9,  10, 12, 13, 14, 15, 17, 18, 19, 21, 22,
    23, 24, 25, 26, 26, 27, 28, 28, 85, 250, 252, 85, 28, 28, 27, 26, 26, 25, 24, 23, 22, 21,
    19, 18, 17, 15, 14, 13, 12, 10, 9,  8,   7,   6,  5,  4,  3,  3,  2,  2,  2,  1};

class GlowImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto png = assets::GlowPng();
    platform::RegisterEmbeddedFile(assets::GLOW_NAME, png.data(), png.size());
    std::string error;
    image_ = platform::LoadImage("incbin::part6.png", platform::IMAGE_DEFAULT, &error).release();
    ASSERT_NE(image_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete image_;
    image_ = nullptr;
  }
  static int Alpha(int column, int row) {
    return image_->Pixels().rgba[static_cast<size_t>((row * WIDTH + column) * 4 + 3)];
  }
  static const uint8_t* Pixel(int column, int row) {
    return &image_->Pixels().rgba[static_cast<size_t>((row * WIDTH + column) * 4)];
  }
  static platform::Image* image_;
};
platform::Image* GlowImage::image_ = nullptr;

TEST_F(GlowImage, Is64By36WithAlpha) {
  EXPECT_EQ(image_->Width(), WIDTH);
  EXPECT_EQ(image_->Height(), HEIGHT);
  EXPECT_TRUE(image_->Pixels().hadAlpha);
}

TEST_F(GlowImage, WhereverAnythingShowsItIsWhite) {
  for (int row = 0; row < HEIGHT; ++row) {
    for (int column = 0; column < WIDTH; ++column) {
      const uint8_t* p = Pixel(column, row);
      const int expected = p[3] > 0 ? 255 : 0;
      ASSERT_TRUE(p[0] == expected && p[1] == expected && p[2] == expected)
          << "pixel (" << column << ", " << row << ") alpha " << int{p[3]};
    }
  }
}

TEST_F(GlowImage, BodyRowsAndGap) {
  for (int column = 0; column < WIDTH; ++column) {
    EXPECT_EQ(Alpha(column, 35), ROW_35[static_cast<size_t>(column)]) << "row 35 column " << column;
    EXPECT_EQ(Alpha(column, 34), Alpha(column, 31)) << "row 34 column " << column;
    EXPECT_EQ(Alpha(column, 32), 0) << "row 32 column " << column;
    EXPECT_EQ(Alpha(column, 33), 0) << "row 33 column " << column;
  }
}

// Within 3 of the cross-section at the same distance from the centre (32, 32), read at column
// 31 - d between neighbouring columns; outside the radius at most 2, and nothing in the corners.
TEST_F(GlowImage, CapFollowsTheCrossSection) {
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < WIDTH; ++column) {
      const double d = std::hypot(column + 0.5 - 32, row + 0.5 - 32);
      const int alpha = Alpha(column, row);
      if (d < 2) continue;  // the core, exact below
      if (d <= 31) {
        const double at = 31 - d;
        const int left = static_cast<int>(at);
        const double t = at - left;
        const double expected =
            ROW_35[static_cast<size_t>(left)] * (1 - t) + ROW_35[static_cast<size_t>(left + 1)] * t;
        EXPECT_LE(std::abs(alpha - expected), 3.0)
            << "pixel (" << column << ", " << row << ") at distance " << d;
      } else {
        EXPECT_LE(alpha, 2) << "pixel (" << column << ", " << row << ") at distance " << d;
      }
    }
  }
  for (int row = 0; row < 4; ++row) {
    for (int column : {0, 1, 2, 3, 60, 61, 62, 63}) {
      EXPECT_EQ(Alpha(column, row), 0) << "corner pixel (" << column << ", " << row << ")";
    }
  }
}

TEST_F(GlowImage, CoreAndMiddleColumns) {
  struct Core {
    int column, row, alpha;
  };
  const Core core[] = {{31, 30, 78}, {32, 30, 78},  {30, 31, 78},
                       {33, 31, 78}, {31, 31, 250}, {32, 31, 252}};
  for (const Core& c : core) {
    EXPECT_EQ(Alpha(c.column, c.row), c.alpha)
        << "core pixel (" << c.column << ", " << c.row << ")";
  }
  // Down the middle the glow rises from the faintest value at the top to the body's level.
  for (int column : {31, 32}) {
    EXPECT_EQ(Alpha(column, 0), 1);
    EXPECT_NEAR(Alpha(column, 29), 29, 1);
    for (int row = 1; row < 30; ++row) {
      EXPECT_GE(Alpha(column, row), Alpha(column, row - 1))
          << "column " << column << " row " << row;
    }
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GlowAsset, TheProgramCarriesTheCommittedFile) {
  const std::vector<uint8_t> committed = ReadFile(COMMITTED_GLOW_PATH);
  ASSERT_FALSE(committed.empty());
  const auto embedded = assets::GlowPng();
  EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), committed);
}

// The committed file must be what the generator makes now; otherwise a change to the generator
// was never written out.
TEST(GlowAsset, TheGeneratorMakesTheCommittedPixels) {
  const std::string path = ::testing::TempDir() + "glow_from_generator.png";
  const std::string command = std::string("'") + MAKE_GLOW_PATH + "' '" + path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> generated = ReadFile(path);
  std::remove(path.c_str());
  platform::DecodedImage fresh, committed;
  std::string error;
  ASSERT_TRUE(platform::DecodePng(generated, &fresh, &error)) << error;
  ASSERT_TRUE(platform::DecodePng(assets::GlowPng(), &committed, &error)) << error;
  EXPECT_EQ(fresh.width, committed.width);
  EXPECT_EQ(fresh.height, committed.height);
  EXPECT_TRUE(fresh.rgba == committed.rgba);
}

}  // namespace
