// The zone grid and the plotted circle: plain points and lines, so their pixels are exact.
#include <map>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"
#include "tests/render/render_support.h"

using namespace polyglow;

namespace render_test {
namespace {

using GridTest = RenderTest;

TEST_F(GridTest, LinesEveryFortyOnePixelsInDimGrey) {
  iPoly::DrawGrid();
  const Frame frame = Read();
  // 25 vertical lines at 0 .. 984 and 19 horizontal ones at 0 .. 738; the step is one more
  // than the zone size. Lines are added onto black, so a crossing holds both.
  constexpr int STEP = zoneWidth + 1;
  int wrong = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const int level = 30 * ((x % STEP == 0) + (y % STEP == 0));
      const Rgb c = frame.At(x, y);
      if (c == Rgb{level, level, level}) continue;
      if (wrong++ < 5) ADD_FAILURE() << x << ", " << y << ": " << ToString(c) << ", want " << level;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(frame.At(984, 5), (Rgb{30, 30, 30}));
  EXPECT_EQ(frame.At(1023, 5), (Rgb{0, 0, 0}));
  EXPECT_EQ(frame.At(5, 738), (Rgb{30, 30, 30}));
  EXPECT_EQ(frame.At(5, 767), (Rgb{0, 0, 0}));
}

using CircleTest = RenderTest;

// With additive blending each plot of a dim grey adds 10, so a pixel's level counts how many
// times it was plotted.
constexpr int LEVEL = 10;

using Counts = std::map<std::pair<int, int>, int>;

// The eight symmetric images of each first-octant point, as the midpoint algorithm plots them:
// images that coincide (on an axis or on the diagonal) are counted each time.
Counts EightfoldImages(const std::vector<std::pair<int, int>>& octant) {
  Counts counts;
  for (auto [a, b] : octant) {
    const int images[8][2] = {{a, b}, {-a, b}, {a, -b}, {-a, -b},
                              {b, a}, {-b, a}, {b, -a}, {-b, -a}};
    for (const auto& p : images) ++counts[{p[0], p[1]}];
  }
  return counts;
}

TEST_F(CircleTest, PlotsEveryPointAsOftenAsTheMidpointStepsReachIt) {
  struct Case {
    const char* name;
    int r;
    Counts counts;
  };
  const Case cases[] = {
      {"r = 0: the centre, eight times", 0, {{{0, 0}, 8}}},
      // The one step goes to a = 1, b = 0 and plots the four neighbours again.
      {"r = 1: the four axis neighbours, four times each",
       1,
       {{{1, 0}, 4}, {{-1, 0}, 4}, {{0, 1}, 4}, {{0, -1}, 4}}},
      {"r = 2: twelve points at distance 2 and sqrt 5, twice each",
       2,
       {{{2, 0}, 2},
        {{-2, 0}, 2},
        {{0, 2}, 2},
        {{0, -2}, 2},
        {{1, 2}, 2},
        {{-1, 2}, 2},
        {{1, -2}, 2},
        {{-1, -2}, 2},
        {{2, 1}, 2},
        {{-2, 1}, 2},
        {{2, -1}, 2},
        {{-2, -1}, 2}}},
      // Octant points b = nearest integer to sqrt(r^2 - a^2); the last step crosses the
      // diagonal to (4, 3), the mirror of (3, 4).
      {"r = 5", 5, EightfoldImages({{0, 5}, {1, 5}, {2, 5}, {3, 4}, {4, 3}})},
      // Here the last step lands on the diagonal itself.
      {"r = 10", 10,
       EightfoldImages({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 9}, {5, 9}, {6, 8}, {7, 7}})},
      // A negative radius plots the first eight points and takes no step.
      {"r = -3", -3, {{{0, 3}, 2}, {{0, -3}, 2}, {{3, 0}, 2}, {{-3, 0}, 2}}},
  };
  constexpr int CX = 200, CY = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    platform::SetColor(LEVEL, LEVEL, LEVEL);
    iPoly::DrawCircle(CX, CY, c.r);
    const Frame frame = Read();
    for (int y = CY - 20; y <= CY + 20; ++y) {
      for (int x = CX - 20; x <= CX + 20; ++x) {
        const auto found = c.counts.find({x - CX, y - CY});
        const int want = LEVEL * (found == c.counts.end() ? 0 : found->second);
        EXPECT_EQ(frame.At(x, y), (Rgb{want, want, want})) << "at " << x - CX << ", " << y - CY;
      }
    }
    ExpectBlack(frame, {0, CY + 21, WIDTH - 1, HEIGHT - 1});
  }
}

TEST_F(CircleTest, CentresAndRadiiAtTheIntLimitsPlotNothingOnScreen) {
  platform::SetColor(LEVEL, LEVEL, LEVEL);
  iPoly::DrawCircle(INT32_MAX, INT32_MIN, 3);
  iPoly::DrawCircle(INT32_MIN, 100, 2);
  iPoly::DrawCircle(-5000, -5000, INT32_MIN);
  ExpectBlack(Read(), {0, 0, WIDTH - 1, HEIGHT - 1});
}

}  // namespace
}  // namespace render_test
