// The crowd drawn through a view: the identity view draws exactly what Draw draws, a zoomed view
// draws the glow lines scaled, and shapes too small for their glow become outlines and dots of
// their colour in the dot layer.
#include <cmath>
#include <limits>
#include <vector>

#include "platform/graphics.h"
#include "shapes/draw_view.h"
#include "shapes/ipoly.h"
#include "tests/render/render_support.h"

namespace render_test {
using namespace polyglow;

namespace {

// The demo's square, chained newest first.
Ref<iPoly> Chain(const std::vector<std::pair<float, float>>& places, int32_t color) {
  Ref<iPoly> head;
  for (const auto& [x, y] : places) {
    Ref<iPoly> square = iPoly::Create(5, 0);
    for (const auto& [vx, vy] : {std::pair{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}})
      square->AddVertex(static_cast<float>(vx), static_cast<float>(vy), 1, -1);
    square->SetPosition(x, y);
    square->color = color;
    square->nextiPoly = std::move(head);
    head = std::move(square);
  }
  return head;
}

View Zoom(float zoom, float left = 0, float top = 0) {
  View view;
  view.zoom = zoom;
  view.left = left;
  view.top = top;
  return view;
}

int LitPixels(const Frame& frame) {
  int lit = 0;
  for (const uint32_t p : frame.argb) lit += (p & 0xFFFFFF) != 0;
  return lit;
}

using ViewDrawTest = RenderTest;

TEST_F(ViewDrawTest, TheIdentityViewDrawsWhatDrawDraws) {
  const Ref<iPoly> head = Chain({{300, 300}, {312, 305}, {700.5f, 400.25f}}, 0xFF3C5A78);
  const std::vector<uint8_t> hits = {1, 1, 0};
  DrawShapes(head.get(), hits, View());
  const Frame viewed = Read();
  platform::Cls();
  int k = 0;
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get(), ++k) {
    const int32_t saved = s->color;
    if (hits[k]) s->color = -1;
    s->Draw();
    s->color = saved;
  }
  EXPECT_TRUE(viewed.argb == Read().argb);
  EXPECT_EQ(head->color, static_cast<int32_t>(0xFF3C5A78));
}

TEST_F(ViewDrawTest, AZoomedViewDrawsTheGlowScaledAtItsPlace) {
  // Half size: the square at world (1000, 700) seen from (400, 300) lands at (300, 200), 10 px.
  const Ref<iPoly> head = Chain({{1000, 700}}, 0xFF3C5A78);
  DrawShapes(head.get(), {}, Zoom(0.5f, 400, 300));
  const Frame frame = Read();
  Model model;
  const float corners[5][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}, {-5, -5}};
  for (int i = 1; i < 5; ++i) {
    model.GlowLine(300 + corners[i - 1][0], 200 + corners[i - 1][1], 300 + corners[i][0],
                   200 + corners[i][1], 0.3f, true, {60, 90, 120});
  }
  // As for the shapes drawn at 1:1: a step of rounding per glow draw, plus one.
  ExpectMatchesModel(frame, model, {260, 160, 340, 240}, 1, 1);
  ExpectBlack(frame, {0, 0, WIDTH - 1, 200 - 21});
  ExpectBlack(frame, {0, 200 + 21, WIDTH - 1, HEIGHT - 1});
}

TEST_F(ViewDrawTest, SmallShapesBecomeOutlinesAndDotsOfTheirColour) {
  struct Case {
    float zoom;
    int side;  // the screen box the shape may light, in pixels
  };
  // 20 px squares, 28 across their bounding circle: 6 to 9 px at 0.3 (an outline), 2 to 3 px
  // at 0.1 and 1 to 1.4 px at 0.05 (dots), sized from the outline or, once known, the radius.
  for (const bool radiusKnown : {false, true})
    for (const Case c : {Case{0.3f, 8}, Case{0.1f, 2}, Case{0.05f, 1}}) {
      SCOPED_TRACE(testing::Message() << c.zoom << (radiusKnown ? " radius known" : ""));
      platform::Cls();
      // The middle square hits; the newest is far off the screen.
      const Ref<iPoly> head = Chain(
          {{300 / c.zoom, 200 / c.zoom}, {600 / c.zoom, 400 / c.zoom}, {1e30f, 1e30f}}, 0xFF3C5A78);
      if (radiusKnown) {
        for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) s->CalcRadius();
      }
      const std::vector<uint8_t> hits = {0, 1, 0};
      DrawShapes(head.get(), hits, Zoom(c.zoom));
      const Frame frame = Read();
      int lit = 0;
      for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
          const Rgb p = frame.At(x, y);
          if (p.Max() == 0) continue;
          ++lit;
          // Every lit pixel lies in one of the two boxes and is exactly the colour, or white.
          const bool nearFirst = std::abs(x - 300) <= c.side / 2 && std::abs(y - 200) <= c.side / 2;
          const bool nearSecond =
              std::abs(x - 600) <= c.side / 2 && std::abs(y - 400) <= c.side / 2;
          ASSERT_TRUE(nearFirst || nearSecond) << x << "," << y;
          // The chain runs newest first: the hit, second in it, is the square at (600, 400).
          EXPECT_EQ(p, nearSecond ? (Rgb{255, 255, 255}) : (Rgb{60, 90, 120})) << x << "," << y;
        }
      }
      EXPECT_GE(lit, 2 * c.side * c.side / (c.side > 2 ? 4 : 1));
    }
}

TEST_F(ViewDrawTest, DotsAddUpToWhiteAndShapesThatAreNotNumbersDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Five squares on one dot: 5 * 0x3C, 5 * 0x5A, 5 * 0x78, each held at 255.
  const Ref<iPoly> head =
      Chain({{3000, 2000}, {3000, 2000}, {3000, 2000}, {3000, 2000}, {3000, 2000}}, 0xFF3C5A78);
  DrawShapes(head.get(), {}, Zoom(0.05f));
  const Frame frame = Read();
  EXPECT_EQ(frame.At(150, 100), (Rgb{255, 255, 255}));
  EXPECT_EQ(LitPixels(frame), 1);

  for (const float bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    platform::Cls();
    const Ref<iPoly> odd = Chain({{bad, 100}, {100, bad}}, 0xFF3C5A78);
    for (const float zoom : {0.05f, 0.3f, 0.5f}) DrawShapes(odd.get(), {}, Zoom(zoom));
    EXPECT_EQ(LitPixels(Read()), 0);
  }
}

}  // namespace
}  // namespace render_test
