// Shapes drawn as glow lines: the demo's square in its colour and in white, the colour bytes
// that count, and the edge flags.
#include <cmath>
#include <vector>

#include "platform/core.h"
#include "platform/graphics.h"
#include "shapes/ipoly.h"
#include "tests/render/render_support.h"

using namespace polyglow;

namespace render_test {
namespace {

// As for a single glow line: a step per glow draw, plus one.
constexpr int TOLERANCE = 1;
constexpr int PER_LAYER = 1;

struct Point {
  float x, y;
};

Ref<iPoly> MakeShape(const std::vector<Point>& outline, const std::vector<int>& flags, float x,
                     float y, int32_t color) {
  Ref<iPoly> shape = iPoly::Create(static_cast<int32_t>(outline.size()), 0);
  for (size_t i = 0; i < outline.size(); ++i) {
    shape->AddVertex(outline[i].x, outline[i].y, flags[i], -1);
  }
  shape->SetPosition(x, y);
  shape->color = color;
  return shape;
}

// The demo's square: 20 x 20 about its origin, the fifth vertex closing it.
const std::vector<Point> SQUARE = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
const std::vector<int> ALL_EDGES = {1, 1, 1, 1, 1};

void ModelSquare(Model* model, float x, float y, Rgb colour) {
  for (size_t i = 1; i < SQUARE.size(); ++i) {
    model->GlowLine(SQUARE[i - 1].x + x, SQUARE[i - 1].y + y, SQUARE[i].x + x, SQUARE[i].y + y,
                    0.6f, true, colour);
  }
}

using ShapeDrawTest = RenderTest;

TEST_F(ShapeDrawTest, SquareGlowsAlongItsEdgesInItsColourAndBrightestAtTheCorners) {
  // Dim enough that even the corners, where four glow draws meet, stay below 255.
  const Rgb colour{60, 90, 120};
  Ref<iPoly> square = MakeShape(SQUARE, ALL_EDGES, 300, 300, static_cast<int32_t>(0xFF3C5A78));
  square->Draw();
  const Frame frame = Read();
  Model model;
  ModelSquare(&model, 300, 300, colour);
  ExpectMatchesModel(frame, model, {250, 250, 350, 350}, TOLERANCE, PER_LAYER);
  ExpectBlack(frame, {0, 0, WIDTH - 1, 300 - 31});
  ExpectBlack(frame, {0, 300 + 31, WIDTH - 1, HEIGHT - 1});

  // The middle of each edge is lit in the shape's colour: the channels keep its proportions.
  const int midpoints[][2] = {{300, 289}, {310, 300}, {300, 310}, {289, 300}};
  for (const auto& m : midpoints) {
    SCOPED_TRACE(testing::Message() << "edge middle " << m[0] << ", " << m[1]);
    const Rgb c = frame.At(m[0], m[1]);
    EXPECT_GE(c.b, 80);
    EXPECT_NEAR(c.r * 120.0 / 60, c.b, 6);
    EXPECT_NEAR(c.g * 120.0 / 90, c.b, 6);
  }
  // Across the top edge the light falls off outwards from the core beside y = 290.
  int previous = frame.At(300, 289).b;
  for (int y : {287, 284, 280, 276, 273}) {
    SCOPED_TRACE(y);
    EXPECT_LT(frame.At(300, y).b, previous);
    previous = frame.At(300, y).b;
  }
  // Two caps and two bodies meet at each corner: the brightest pixels are there.
  int brightest = 0;
  int bx = 0, by = 0;
  for (int y = 260; y <= 340; ++y) {
    for (int x = 260; x <= 340; ++x) {
      if (frame.At(x, y).b > brightest) {
        brightest = frame.At(x, y).b;
        bx = x;
        by = y;
      }
    }
  }
  const double toCorner = std::hypot(std::abs(bx + 0.5 - 300) - 10, std::abs(by + 0.5 - 300) - 10);
  EXPECT_LE(toCorner, 1.5) << "brightest pixel at " << bx << ", " << by;
  EXPECT_GT(brightest, frame.At(300, 289).b * 3 / 2);
}

TEST_F(ShapeDrawTest, HitSquareIsWhite) {
  // Off the pixel grid, but with no edge of any glow draw through a pixel centre, where the
  // rasteriser's tie rule, not the geometry, would decide.
  Ref<iPoly> square = MakeShape(SQUARE, ALL_EDGES, 500.3f, 400.2f, -1);
  square->Draw();
  const Frame frame = Read();
  Model model;
  ModelSquare(&model, 500.3f, 400.2f, {255, 255, 255});
  ExpectMatchesModel(frame, model, {450, 350, 550, 450}, TOLERANCE, PER_LAYER);
  for (int y = 360; y <= 440; ++y) {
    for (int x = 460; x <= 540; ++x) {
      const Rgb c = frame.At(x, y);
      ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << ", " << y << ": " << ToString(c);
    }
  }
  EXPECT_EQ(frame.At(490, 390), (Rgb{255, 255, 255}));
}

TEST_F(ShapeDrawTest, OnlyTheLowThreeBytesOfTheColourCount) {
  struct Case {
    uint32_t color;
    Rgb rgb;
  };
  const Case cases[] = {
      {0x00FF0000, {255, 0, 0}},     {0xFFFF0000, {255, 0, 0}},        {0xFF222222, {34, 34, 34}},
      {0x80FF8000, {255, 128, 0}},   {0x7F0000FF, {0, 0, 255}},        {0x0000FF00, {0, 255, 0}},
      {0xFFFFFFFF, {255, 255, 255}}, {0x12345678, {0x34, 0x56, 0x78}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.color);
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    Ref<iPoly> line =
        MakeShape({{-50, 0}, {50, 0}}, {1, 1}, 200, 200, static_cast<int32_t>(c.color));
    line->Draw();
    Model model;
    model.GlowLine(150, 200, 250, 200, 0.6f, true, c.rgb);
    ExpectMatchesModel(Read(), model, {100, 150, 300, 250}, TOLERANCE, PER_LAYER);
  }
}

TEST_F(ShapeDrawTest, EdgeFlagsChooseTheEdgesDrawn) {
  // An open chain of four vertices: edge i runs from vertex i - 1 to vertex i.
  const std::vector<Point> chain = {{0, 0}, {120, 0}, {120, 90}, {0, 90}};
  struct Case {
    const char* name;
    std::vector<int> flags;
    std::vector<int> edges;
  };
  const Case cases[] = {
      {"every edge, no closing edge", {1, 1, 1, 1}, {1, 2, 3}},
      {"the first vertex's flag is never read", {0, 1, 1, 1}, {1, 2, 3}},
      {"a 0 removes the edge ending at its vertex", {1, 1, 0, 1}, {1, 3}},
      {"the last edge", {1, 1, 1, 0}, {1, 2}},
      {"no edges", {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    Ref<iPoly> shape = MakeShape(chain, c.flags, 300, 200, 0xFF80C0FF);
    // The collision outline is never drawn, whatever it holds.
    shape->AddCollisionVertex(-100, -100);
    shape->AddCollisionVertex(200, 200);
    shape->Draw();
    Model model;
    for (int i : c.edges) {
      model.GlowLine(chain[i - 1].x + 300, chain[i - 1].y + 200, chain[i].x + 300, chain[i].y + 200,
                     0.6f, true, {0x80, 0xC0, 0xFF});
    }
    ExpectMatchesModel(Read(), model, {0, 0, WIDTH - 1, HEIGHT - 1}, TOLERANCE, PER_LAYER);
  }
}

TEST_F(ShapeDrawTest, OutlineOfFewerThanTwoVerticesDrawsNothing) {
  Ref<iPoly> empty = MakeShape({}, {}, 100, 100, -1);
  Ref<iPoly> single = MakeShape({{5, 5}}, {1}, 300, 300, -1);
  empty->Draw();
  single->Draw();
  ExpectBlack(Read(), {0, 0, WIDTH - 1, HEIGHT - 1});
}

TEST_F(ShapeDrawTest, DrawingAllocatesNothingOnceTheBatchHasGrown) {
  // A frame's worth of squares, the grid and a circle: after one warm-up frame has grown the
  // platform's batch, drawing them again must not touch the heap.
  std::vector<Ref<iPoly>> crowd;
  for (int i = 0; i < 301; ++i) {
    crowd.push_back(MakeShape(SQUARE, ALL_EDGES, 20.0f + (i % 25) * 40, 20.0f + (i / 25) * 60,
                              static_cast<int32_t>(0xFF000000u | (i * 0x10101u))));
  }
  auto drawScene = [&] {
    iPoly::DrawGrid();
    for (const Ref<iPoly>& s : crowd) s->Draw();
    iPoly::DrawCircle(500, 400, 30);
  };
  drawScene();
  Read();
  // Read() itself makes the pixel buffer; count the drawing calls only.
  const int64_t before = platform::AllocationCount();
  drawScene();
  EXPECT_EQ(platform::AllocationCount(), before);
  Read();
}

}  // namespace
}  // namespace render_test
