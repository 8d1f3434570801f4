// The overlay: an opaque black box with two lines of white text, and the crossing marker.
#include "app/demo.h"
#include "platform/graphics.h"
#include "shapes/ipoly.h"
#include "tests/render/render_support.h"

using namespace polyglow;

namespace render_test {
namespace {

// Not a grey: inside the box, whose text is white on black, no pixel can have this colour.
constexpr Rgb BACKDROP{40, 90, 160};
constexpr Rgb WHITE{255, 255, 255};

class OverlayTest : public RenderTest {
 protected:
  // A coloured backdrop shows where the overlay covers the frame and where it leaves it alone.
  Frame DrawOver(float markerX, float markerY, int32_t workMs, int64_t* peak) {
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::SetColor(BACKDROP.r, BACKDROP.g, BACKDROP.b);
    platform::DrawRect(0, 0, WIDTH, HEIGHT);
    intersectX = markerX;
    intersectY = markerY;
    demo::DrawOverlay(workMs, peak);
    intersectX = 0;
    intersectY = 0;
    return Read();
  }
};

int LitPixels(const Frame& frame, Box box) {
  int lit = 0;
  for (int y = box.y0; y <= box.y1; ++y) {
    for (int x = box.x0; x <= box.x1; ++x) lit += frame.At(x, y).Max() >= 128;
  }
  return lit;
}

TEST_F(OverlayTest, BlackBoxWithTwoLinesOfWhiteText) {
  int64_t peak = 0;
  const Frame frame = DrawOver(400, 300, 7, &peak);
  // Everything in the box is black or the white of the text, anti-aliased to greys.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) {
      const Rgb c = frame.At(x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << ", " << y << ToString(c);
    }
  }
  EXPECT_EQ(frame.At(200, 0), BACKDROP);
  EXPECT_EQ(frame.At(0, 40), BACKDROP);
  EXPECT_EQ(frame.At(199, 39), (Rgb{0, 0, 0}));
  // The text starts at x = 10, its lines at y = 6 and y = 20.
  EXPECT_EQ(LitPixels(frame, {0, 0, 9, 39}), 0);
  EXPECT_EQ(LitPixels(frame, {0, 0, 199, 5}), 0);
  EXPECT_GT(LitPixels(frame, {10, 6, 199, 19}), 20);
  EXPECT_GT(LitPixels(frame, {10, 20, 199, 39}), 20);
  // The memory line's peak is raised to the figure the overlay shows.
  EXPECT_GT(peak, 0);
}

TEST_F(OverlayTest, LongerTimeFiguresShowMoreText) {
  int64_t peak = 0;
  const int shortText = LitPixels(DrawOver(400, 300, 1, &peak), {10, 6, 199, 18});
  const int longText = LitPixels(DrawOver(400, 300, 88888888, &peak), {10, 6, 199, 18});
  EXPECT_GT(longText, shortText + 20);
}

TEST_F(OverlayTest, PeakNeverFallsBelowAnEarlierFigure) {
  int64_t peak = int64_t{1} << 40;
  DrawOver(400, 300, 0, &peak);
  EXPECT_EQ(peak, int64_t{1} << 40);
}

TEST_F(OverlayTest, MarkerIsASixPixelWhiteSquareOnTheCrossing) {
  struct Case {
    const char* name;
    float x, y;
    Box white;
  };
  const Case cases[] = {
      {"inside the frame", 400, 300, {397, 297, 402, 302}},
      // Corners at 597.25 and 603.25 cover the pixel centres 597.5 to 602.5.
      {"off the pixel grid", 600.25f, 500.75f, {597, 498, 602, 503}},
      // Before the first crossing the marker sits on (0, 0): only its lower-right 3 x 3 pixels
      // are in the frame, over the black box.
      {"before any crossing", 0, 0, {0, 0, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t peak = 0;
    const Frame frame = DrawOver(c.x, c.y, 5, &peak);
    for (int y = c.white.y0 - 1; y <= c.white.y1 + 1; ++y) {
      for (int x = c.white.x0 - 1; x <= c.white.x1 + 1; ++x) {
        if (x < 0 || y < 0) continue;
        const bool inside =
            x >= c.white.x0 && x <= c.white.x1 && y >= c.white.y0 && y <= c.white.y1;
        if (inside) {
          EXPECT_EQ(frame.At(x, y), WHITE) << x << ", " << y;
        } else {
          EXPECT_NE(frame.At(x, y), WHITE) << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace render_test
