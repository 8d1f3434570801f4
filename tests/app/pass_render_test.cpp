// The crowd drawn with its hits, and the overlay, as they reach the screen, read back from SDL's
// default renderer on the offscreen video driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "platform/graphics.h"
#include "shapes/broad_phase.h"
#include "shapes/draw.h"

using namespace polyglow;

namespace {

constexpr int W = demo::WIDTH;
constexpr int H = demo::HEIGHT;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class PassRenderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(demo::LoadGlowImage(&error)) << error;
    ASSERT_TRUE(platform::Graphics(W, H, 0, 60, 0, &error)) << error;
  }
  static void TearDownTestSuite() { platform::EndGraphics(); }

  void SetUp() override {
    zoneTable = MakeRef<THashTable>();
    intersectX = 0;
    intersectY = 0;
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
  }

  Ref<iPoly> Square(float x, float y, int32_t color, float angle = 0) {
    Ref<iPoly> s = prototype->Duplicate();
    s->SetRotation(angle);
    s->SetPosition(x, y);
    s->color = color;
    return s;
  }

  std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(platform::ReadPixels(&pixels));
    EXPECT_EQ(pixels.size(), static_cast<size_t>(W * H));
    return pixels;
  }

  static Rgb At(const std::vector<uint32_t>& frame, int x, int y) {
    const uint32_t p = frame[static_cast<size_t>(y) * W + x];
    return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
            static_cast<int>(p & 255)};
  }

  Ref<iPoly> prototype = demo::BuildPrototype();
};

// A lone red square and a touching blue and green pair, drawn by DrawCrowd with their hits, against
// the same squares drawn one Draw each by hand, the pair in white. Additive blending of the same
// quads in the same order gives the same bytes, so the frames must match exactly: a shape drawn
// twice, or in the wrong colour, or not at all, changes dozens of pixels.
TEST_F(PassRenderTest, DrawsEveryShapeOnceWhiteExactlyWhenItTouches) {
  const int32_t red = static_cast<int32_t>(0xFFFF0000u);
  const int32_t blue = static_cast<int32_t>(0xFF0000FFu);
  const int32_t green = static_cast<int32_t>(0xFF00FF00u);
  const Ref<iPoly> lone = Square(200, 200, red, 30);
  const Ref<iPoly> left = Square(600, 400, blue);
  const Ref<iPoly> right = Square(613, 407, green);
  lone->nextiPoly = left;
  left->nextiPoly = right;
  // Declared after the shapes: going first, it cuts the zone chains they are filed in.
  BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
  broadPhase.Update(lone.get());
  const std::vector<uint8_t> hits(broadPhase.Hits().begin(), broadPhase.Hits().end());
  DrawCrowd(lone.get(), hits);
  const std::vector<uint32_t> drawn = Frame();
  EXPECT_EQ(hits, (std::vector<uint8_t>{0, 1, 1}));
  EXPECT_EQ(lone->color, red);
  EXPECT_EQ(left->color, blue);
  EXPECT_EQ(right->color, green);

  platform::Cls();
  lone->Draw();
  left->color = -1;
  left->Draw();
  right->color = -1;
  right->Draw();
  const std::vector<uint32_t> expected = Frame();

  int differing = 0;
  for (size_t i = 0; i < drawn.size(); ++i)
    differing += (drawn[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
  // The lone square glows red only; every lit pixel of the pair is grey-white.
  int litRed = 0, litPair = 0;
  for (int y = 160; y < 240; ++y) {
    for (int x = 160; x < 240; ++x) {
      const Rgb c = At(drawn, x, y);
      ASSERT_EQ(c.g, 0) << x << "," << y;
      ASSERT_EQ(c.b, 0) << x << "," << y;
      litRed += c.r > 100;
    }
  }
  for (int y = 360; y < 450; ++y) {
    for (int x = 570; x < 650; ++x) {
      const Rgb c = At(drawn, x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y << " " << c;
      litPair += c.r > 100;
    }
  }
  EXPECT_GT(litRed, 20);
  EXPECT_GT(litPair, 40);
}

// The overlay over a grey backdrop: an opaque black box, the 6 x 6 white marker centred on the
// last crossing, white text inside the box, the grey untouched elsewhere.
TEST_F(PassRenderTest, OverlayDrawsTheBoxTheMarkerAndTheTexts) {
  struct Case {
    const char* name;
    float crossingX, crossingY;
  };
  const Case cases[] = {{"before any crossing", 0, 0}, {"after one", 300, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    platform::SetColor(80, 80, 80);
    platform::DrawRect(0, 0, W, H);
    intersectX = c.crossingX;
    intersectY = c.crossingY;
    int64_t peak = 0;
    demo::DrawOverlay(12, &peak);
    const std::vector<uint32_t> frame = Frame();

    const Rgb black{0, 0, 0}, white{255, 255, 255}, grey{80, 80, 80};
    auto inMarker = [&](int x, int y) {
      return x >= c.crossingX - 3 && x < c.crossingX + 3 && y >= c.crossingY - 3 &&
             y < c.crossingY + 3;
    };
    // Rows 0-3 of the box and its right end hold no text.
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 200; ++x) {
        if ((y < 4 || x >= 160) && !inMarker(x, y)) {
          ASSERT_EQ(At(frame, x, y), black) << x << "," << y;
        }
      }
    }
    for (int y = -4; y <= 4; ++y) {
      for (int x = -4; x <= 4; ++x) {
        const int px = static_cast<int>(c.crossingX) + x;
        const int py = static_cast<int>(c.crossingY) + y;
        if (px < 0 || py < 0) continue;
        const bool boxed = px < 200 && py < 40;
        const Rgb expected = inMarker(px, py) ? white : boxed ? black : grey;
        EXPECT_EQ(At(frame, px, py), expected) << px << "," << py;
      }
    }
    EXPECT_EQ(At(frame, 200, 20), grey);
    EXPECT_EQ(At(frame, 100, 40), grey);
    // Both text lines leave bright pixels in their rows.
    auto brightIn = [&](int top, int bottom) {
      int bright = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = 10; x < 160; ++x) bright += At(frame, x, y).r > 200;
      }
      return bright;
    };
    EXPECT_GT(brightIn(6, 19), 10);
    EXPECT_GT(brightIn(20, 36), 10);
    EXPECT_GT(peak, 0);
  }
}

TEST_F(PassRenderTest, MemoryPeakNeverFallsBelowTheFigure) {
  int64_t peak = 0;
  demo::DrawOverlay(0, &peak);
  const int64_t first = peak;
  EXPECT_GT(first, 0);
  int64_t high = first + 1'000'000'000;
  demo::DrawOverlay(0, &high);
  EXPECT_EQ(high, first + 1'000'000'000);
}

}  // namespace
