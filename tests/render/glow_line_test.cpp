// Glow lines: the body's cross-section, the caps, the round glow of a point, and the transform
// that every line leaves behind.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "platform/graphics.h"
#include "shapes/ipoly.h"
#include "tests/render/render_support.h"

using namespace polyglow;

namespace render_test {
namespace {

// Each glow draw is filtered and blended in 8 bits: the filter's weights are quantised and
// the blend rounds, so a pixel may differ from the model by a step for every draw covering it
// (measured on Mesa: never more), plus one step of slack.
constexpr int TOLERANCE = 1;
constexpr int PER_LAYER = 1;
constexpr Rgb WHITE{255, 255, 255};

using GlowLineTest = RenderTest;

TEST_F(GlowLineTest, BodyAloneHasTheProfileAcrossTheSegment) {
  iPoly::GlowLine(100, 200, 300, 200, 0.6f, 0);
  const Frame frame = Read();
  Model model;
  model.GlowLine(100, 200, 300, 200, 0.6f, false, WHITE);
  ExpectMatchesModel(frame, model, {60, 160, 340, 240}, TOLERANCE, PER_LAYER);

  // The two-pixel core straddles the line y = 200: rows 199 and 200 are the brightest, and
  // the glow fades on either side until it ends 64 * 0.6 / 2 = 19.2 pixels out.
  const int core = std::min(frame.At(200, 199).r, frame.At(200, 200).r);
  EXPECT_GE(core, 180);
  int previousAbove = core;
  int previousBelow = core;
  for (int d : {2, 4, 8, 12, 16, 18}) {
    SCOPED_TRACE(d);
    const int above = frame.At(200, 199 - d).r;
    const int below = frame.At(200, 200 + d).r;
    EXPECT_LT(above, previousAbove);
    EXPECT_LT(below, previousBelow);
    EXPECT_GT(above, 0);
    previousAbove = above;
    previousBelow = below;
  }
  ExpectBlack(frame, {0, 0, WIDTH - 1, 180});
  ExpectBlack(frame, {0, 220, WIDTH - 1, HEIGHT - 1});
  // Without caps nothing reaches past the end points.
  ExpectBlack(frame, {0, 0, 99, HEIGHT - 1});
  ExpectBlack(frame, {300, 0, WIDTH - 1, HEIGHT - 1});
}

TEST_F(GlowLineTest, CapsCloseBothEndsWithHalfDiscs) {
  iPoly::GlowLine(100, 200, 300, 200, 0.6f, 1);
  const Frame frame = Read();
  Model model;
  model.GlowLine(100, 200, 300, 200, 0.6f, true, WHITE);
  ExpectMatchesModel(frame, model, {60, 160, 340, 240}, TOLERANCE, PER_LAYER);
  // The caps put their core on the end points, far brighter than the faint glow around it
  // (at most 29 of 255), and reach 19.2 pixels beyond them.
  EXPECT_GE(frame.At(99, 199).r, 120);
  EXPECT_GE(frame.At(300, 200).r, 120);
  EXPECT_GT(frame.At(100 - 15, 200).r, 0);
  EXPECT_GT(frame.At(300 + 15, 199).r, 0);
  ExpectBlack(frame, {0, 0, 100 - 21, HEIGHT - 1});
  ExpectBlack(frame, {300 + 21, 0, WIDTH - 1, HEIGHT - 1});
}

TEST_F(GlowLineTest, SlantedLinesMatchTheModelInEveryDirection) {
  // One line per octant, so that each rotation of the body and both caps is exercised.
  struct Segment {
    float x1, y1, x2, y2;
  };
  const Segment segments[] = {
      {100, 100, 180, 130},    {400, 100, 370, 180}, {700, 150, 620, 120},    {900, 180, 930, 100},
      {100.3f, 400, 160, 500}, {450, 380, 390, 470}, {650, 470.7f, 760, 420}, {880, 500, 885, 400},
  };
  Model model;
  for (const Segment& s : segments) {
    iPoly::GlowLine(s.x1, s.y1, s.x2, s.y2, 0.6f, 1);
    model.GlowLine(s.x1, s.y1, s.x2, s.y2, 0.6f, true, WHITE);
  }
  ExpectMatchesModel(Read(), model, {0, 0, WIDTH - 1, HEIGHT - 1}, TOLERANCE, PER_LAYER);
}

TEST_F(GlowLineTest, EqualEndPointsGiveARoundGlow) {
  iPoly::GlowLine(500, 400, 500, 400, 0.6f, 1);
  const Frame frame = Read();
  Model model;
  model.GlowLine(500, 400, 500, 400, 0.6f, true, WHITE);
  ExpectMatchesModel(frame, model, {460, 360, 540, 440}, TOLERANCE, PER_LAYER);

  // The point is the corner shared by pixels 499 and 500 in both directions: mirrored and
  // transposed pixels lie at the same distance from it and glow alike.
  EXPECT_GE(frame.At(500, 400).r, 120);
  for (int k = 0; k < 20; k += 3) {
    for (int j = 0; j < 20; j += 3) {
      SCOPED_TRACE(testing::Message() << "k " << k << ", j " << j);
      const int v = frame.At(500 + k, 400 + j).r;
      EXPECT_NEAR(frame.At(499 - k, 400 + j).r, v, 4);
      EXPECT_NEAR(frame.At(500 + k, 399 - j).r, v, 4);
      EXPECT_NEAR(frame.At(500 + j, 400 + k).r, v, 4);
    }
  }
  ExpectBlack(frame, {0, 0, WIDTH - 1, 400 - 21});
  ExpectBlack(frame, {0, 400 + 21, WIDTH - 1, HEIGHT - 1});
  ExpectBlack(frame, {0, 0, 500 - 21, HEIGHT - 1});
  ExpectBlack(frame, {500 + 21, 0, WIDTH - 1, HEIGHT - 1});
}

TEST_F(GlowLineTest, TakesTheCurrentColourAndAlpha) {
  platform::SetColor(40, 120, 200);
  iPoly::GlowLine(100, 200, 300, 200, 0.6f, 1);
  platform::SetAlpha(0.5f);
  platform::SetColor(255, 255, 255);
  iPoly::GlowLine(100, 500, 300, 500, 0.6f, 1);
  platform::SetAlpha(1);
  const Frame frame = Read();
  Model model;
  model.GlowLine(100, 200, 300, 200, 0.6f, true, {40, 120, 200});
  // Half the alpha adds half the light: the model's white at half strength.
  model.GlowLine(100, 500, 300, 500, 0.6f, true, {128, 128, 128});
  ExpectMatchesModel(frame, model, {0, 0, WIDTH - 1, HEIGHT - 1}, TOLERANCE, PER_LAYER);
}

// A glow line is one smooth field of light: its body and caps meet without a crack. Lines at
// many angles and sub-pixel offsets, one per cell so that none overlaps another, leave no pixel
// inside their footprint that is darker than every one of its eight neighbours by more than
// the filter's rounding. A crack shows as exactly such pixels: pixel centres that fall between
// body and cap, or on a cap edge whose sampling reached into the image's empty rows, get a
// fraction of the light of the pixels on either side.
TEST_F(GlowLineTest, BodyAndCapsMeetWithoutCracks) {
  constexpr int CELL = 128;
  constexpr int COLUMNS = WIDTH / CELL, ROWS = HEIGHT / CELL;
  for (int row = 0; row < ROWS; ++row) {
    for (int column = 0; column < COLUMNS; ++column) {
      const int k = row * COLUMNS + column;
      const double radians = (k * 7.3 + 0.41) * std::numbers::pi / 180;
      const double half = 18 + (k % 5) * 2.3;
      const double cx = column * CELL + 64 + (k % 7) * 0.13, cy = row * CELL + 64 + (k % 3) * 0.29;
      iPoly::GlowLine(static_cast<float>(cx - half * std::cos(radians)),
                      static_cast<float>(cy - half * std::sin(radians)),
                      static_cast<float>(cx + half * std::cos(radians)),
                      static_cast<float>(cy + half * std::sin(radians)), 0.6f, 1);
    }
  }
  const Frame frame = Read();
  // One step of rounding for the filter and one for the blend, and one of slack.
  constexpr int ROUNDING = 3;
  int cracks = 0, lit = 0;
  std::string first;
  for (int y = 1; y < HEIGHT - 1; ++y) {
    for (int x = 1; x < WIDTH - 1; ++x) {
      const int value = frame.At(x, y).r;
      lit += value > 0;
      int darkestNeighbour = 255;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (dx != 0 || dy != 0)
            darkestNeighbour = std::min(darkestNeighbour, frame.At(x + dx, y + dy).r);
      if (darkestNeighbour - value <= ROUNDING) continue;
      if (cracks++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(value) +
                ", its neighbours at least " + std::to_string(darkestNeighbour);
    }
  }
  EXPECT_EQ(cracks, 0) << "first " << first;
  // The lines were drawn: 48 glows of at least 36 x 38 pixels each.
  EXPECT_GT(lit, COLUMNS * ROWS * 36 * 38);
}

// After each case an image drawn with no transform of its own must land upright and unscaled:
// its pixels are then the image's own, so the comparison is nearly exact.
TEST_F(GlowLineTest, LeavesNoRotationOrScaleBehind) {
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float INF = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    int caps;
    bool withImage;
  };
  const Case cases[] = {
      {"body only", 10, 10, 200, 90, 0, true},
      {"with caps", 10, 10, 200, 90, 1, true},
      {"equal end points", 50, 50, 50, 50, 1, true},
      {"no glow image: nothing drawn", 10, 10, 200, 90, 1, false},
      {"not a number", NaN, 10, 200, 90, 1, true},
      {"infinite end", 10, 10, INF, 10, 1, true},
      {"far away", 1e30f, 1e30f, 2e30f, 2e30f, 1, true},
  };
  platform::Image* const image = glowImage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    platform::SetTransform(37, 2.5f, 0.25f);
    if (!c.withImage) glowImage = nullptr;
    iPoly::GlowLine(c.x1, c.y1, c.x2, c.y2, 0.6f, c.caps);
    glowImage = image;
    platform::SetColor(90, 180, 255);
    platform::DrawSubImageRect(glowImage, 600, 300, 64, 36, 0, 0, 64, 36, 0, 0, 0);
    platform::SetColor(255, 255, 255);
    const Frame frame = Read();
    Model model;
    model.Image(600, 300, {90, 180, 255});
    ExpectMatchesModel(frame, model, {560, 260, 700, 380}, 1, 0);
    if (!c.withImage) ExpectBlack(frame, {0, 0, 400, 200});
  }
}

}  // namespace
}  // namespace render_test
