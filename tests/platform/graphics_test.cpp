// Drawing, read back from SDL's default renderer on the offscreen video driver. Expected pixels
// are computed here from the geometry; opaque output must match exactly, blended output within
// the one step of 8-bit rounding a renderer may take.
#include "platform/graphics.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/core.h"
#include "platform/image.h"
#include "platform/input.h"
#include "test_png.h"

namespace {

constexpr int W = 256;
constexpr int H = 192;
constexpr uint32_t BLACK = 0xFF000000;

struct Rgb {
  int r, g, b;
};

Rgb ToRgb(uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255),
          static_cast<int>(argb & 255)};
}

uint32_t Opaque(int r, int g, int b) {
  return 0xFF000000u | static_cast<uint32_t>(r << 16 | g << 8 | b);
}

std::unique_ptr<platform::Image> MakeImage(const std::string& name, int width, int height,
                                           const std::vector<uint8_t>& rgba, int flags) {
  platform_test::RegisterCopy(
      name, platform_test::EncodePng(width, height, PNG_FORMAT_RGBA, rgba.data()));
  std::string error;
  auto image = platform::LoadImage("incbin::" + name, flags, &error);
  EXPECT_TRUE(image) << error;
  return image;
}

std::unique_ptr<platform::Image> WhitePixel() {
  return MakeImage("white-pixel.png", 1, 1, {255, 255, 255, 255}, 0);
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    // ctest sets it; by hand, the tests draw offscreen all the same.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    std::string error;
    // No skipping: a machine where SDL's default renderer cannot be made on the offscreen
    // driver cannot run the demo's drawing either, and must say so.
    ASSERT_TRUE(platform::Graphics(W, H, 0, 60, 0, &error))
        << "SDL's default renderer on the offscreen video driver: " << error;
    SDL_RendererInfo info{};
    if (SDL_Renderer* renderer = SDL_GetRenderer(SDL_GetWindowFromID(1))) {
      SDL_GetRendererInfo(renderer, &info);
      RecordProperty("renderer", info.name ? info.name : "?");
    }
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::SetColor(255, 255, 255);
    platform::SetAlpha(1);
    platform::SetTransform(0, 1, 1);
    platform::Cls();
  }
  void TearDown() override { platform::EndGraphics(); }

  std::vector<uint32_t> Read() {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(platform::ReadPixels(&pixels));
    EXPECT_EQ(pixels.size(), static_cast<size_t>(W * H));
    return pixels;
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y * W + x)];
  }
};

TEST_F(Screen, ClsFillsEverythingWithBlack) {
  platform::DrawRect(0, 0, W, H);
  platform::Cls();
  const auto pixels = Read();
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), BLACK), W * H);
}

TEST_F(Screen, DrawRectFillsExactlyItsPixels) {
  struct Case {
    float x, y, w, h;
    Rgb color;
  };
  const Case cases[] = {
      {10, 20, 30, 15, {12, 200, 77}},
      {0, 0, 1, 1, {255, 255, 255}},
      {W - 5, H - 3, 5, 3, {1, 2, 3}},
      {-10, -10, 20, 20, {90, 0, 255}},  // partly outside the window
  };
  for (const Case& c : cases) {
    platform::Cls();
    platform::SetColor(c.color.r, c.color.g, c.color.b);
    platform::DrawRect(c.x, c.y, c.w, c.h);
    const auto pixels = Read();
    const uint32_t expected = Opaque(c.color.r, c.color.g, c.color.b);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
        ASSERT_EQ(At(pixels, x, y), inside ? expected : BLACK)
            << "rect at " << c.x << ", " << c.y << ": pixel " << x << ", " << y;
      }
    }
  }
}

// The two blend modes, for rectangles and for image quads alike:
//   3: result = src * a + dst * (1 - a);  4: result = src * a + dst (clamped to 255).
TEST_F(Screen, BlendEquations) {
  struct Case {
    int mode;
    Rgb dst, src;
    float alpha;
  };
  const Case cases[] = {
      {platform::BLEND_ALPHA, {200, 100, 0}, {0, 100, 250}, 0.5f},
      {platform::BLEND_ALPHA, {10, 20, 30}, {250, 240, 230}, 0.25f},
      {platform::BLEND_ALPHA, {10, 20, 30}, {250, 240, 230}, 1.0f},
      {platform::BLEND_ALPHA, {10, 20, 30}, {250, 240, 230}, 0.0f},
      {platform::BLEND_ADD, {30, 30, 30}, {100, 200, 50}, 1.0f},
      {platform::BLEND_ADD, {30, 30, 30}, {100, 200, 50}, 0.5f},
      {platform::BLEND_ADD, {200, 100, 250}, {100, 100, 100}, 1.0f},  // saturates
      {platform::BLEND_ADD, {0, 0, 0}, {255, 128, 64}, 0.6f},
  };
  const auto image = WhitePixel();
  for (bool withImage : {false, true}) {
    for (const Case& c : cases) {
      platform::SetBlend(platform::BLEND_ALPHA);
      platform::SetAlpha(1);
      platform::SetColor(c.dst.r, c.dst.g, c.dst.b);
      platform::DrawRect(0, 0, 16, 16);
      platform::SetBlend(c.mode);
      platform::SetAlpha(c.alpha);
      platform::SetColor(c.src.r, c.src.g, c.src.b);
      if (withImage) {
        platform::DrawSubImageRect(image.get(), 4, 4, 8, 8, 0, 0, 1, 1, 0, 0, 0);
      } else {
        platform::DrawRect(4, 4, 8, 8);
      }
      const Rgb got = ToRgb(At(Read(), 8, 8));
      const double a = std::lround(c.alpha * 255) / 255.0;
      auto expect = [&](int src, int dst) {
        const double value =
            c.mode == platform::BLEND_ALPHA ? src * a + dst * (1 - a) : src * a + dst;
        return std::min(255.0, value);
      };
      const char* what = withImage ? "image" : "rect";
      EXPECT_NEAR(got.r, expect(c.src.r, c.dst.r), 1.0)
          << what << " mode " << c.mode << " alpha " << c.alpha;
      EXPECT_NEAR(got.g, expect(c.src.g, c.dst.g), 1.0)
          << what << " mode " << c.mode << " alpha " << c.alpha;
      EXPECT_NEAR(got.b, expect(c.src.b, c.dst.b), 1.0)
          << what << " mode " << c.mode << " alpha " << c.alpha;
    }
  }
}

// Distance from the centre of pixel (x, y) to the segment between the centres of the end pixels.
double DistanceToSegment(int x, int y, double ax, double ay, double bx, double by) {
  const double px = x + 0.5, py = y + 0.5;
  ax = std::floor(ax) + 0.5, ay = std::floor(ay) + 0.5;
  bx = std::floor(bx) + 0.5, by = std::floor(by) + 0.5;
  const double dx = bx - ax, dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0) : 0;
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A line lights one pixel per step along its longer axis, from the first end pixel to the
// last (or the one before it), each exactly once: drawn additively, a pixel lit twice would
// show twice the colour.
TEST_F(Screen, DrawLineLightsEachPixelOnceUpToItsLast) {
  struct Case {
    float x1, y1, x2, y2;
  };
  const Case cases[] = {
      {10, 10, 100, 10},           {100, 20, 10, 20}, {30, 5, 30, 150},  {40, 150, 40, 5},
      {10, 30, 90, 110},           {90, 30, 10, 110}, {20, 40, 60, 180}, {200, 100, 12, 140},
      {5.7f, 60.2f, 80.9f, 75.5f}, {70, 70, 70, 70},
  };
  const Rgb color{100, 60, 20};
  for (bool last : {true, false}) {
    for (const Case& c : cases) {
      platform::Cls();
      platform::SetBlend(platform::BLEND_ADD);
      platform::SetColor(color.r, color.g, color.b);
      platform::DrawLine(c.x1, c.y1, c.x2, c.y2, last);
      const auto pixels = Read();
      const int ax = static_cast<int>(std::floor(c.x1)), ay = static_cast<int>(std::floor(c.y1));
      const int bx = static_cast<int>(std::floor(c.x2)), by = static_cast<int>(std::floor(c.y2));
      const int steps = std::max(std::abs(bx - ax), std::abs(by - ay));
      int lit = 0;
      std::set<int> majors;
      const bool xMajor = std::abs(bx - ax) >= std::abs(by - ay);
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
          const uint32_t p = At(pixels, x, y);
          if (p == BLACK) continue;
          ++lit;
          majors.insert(xMajor ? x : y);
          ASSERT_EQ(p, Opaque(color.r, color.g, color.b)) << "pixel " << x << ", " << y;
          EXPECT_LE(DistanceToSegment(x, y, c.x1, c.y1, c.x2, c.y2), 0.75)
              << "pixel " << x << ", " << y << " strays from the line";
        }
      }
      const std::string name = "line " + std::to_string(c.x1) + "," + std::to_string(c.y1) +
                               " -> " + std::to_string(c.x2) + "," + std::to_string(c.y2) +
                               (last ? " with" : " without") + " last pixel";
      EXPECT_EQ(lit, steps + (last ? 1 : 0)) << name;
      EXPECT_EQ(static_cast<int>(majors.size()), lit) << name << ": one pixel per step";
      if (steps > 0 || last) {
        EXPECT_NE(At(pixels, ax, ay), BLACK) << name << ": first pixel";
      }
      EXPECT_EQ(At(pixels, bx, by) != BLACK, last || steps == 0 ? last : false) << name;
    }
  }
}

TEST_F(Screen, DrawLineCutsAtTheWindowAndIgnoresNonFiniteEnds) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  platform::DrawLine(-1e30f, 50, 1e30f, 50, true);  // across the whole window
  platform::DrawLine(128, -5000, 128, 1e9f, true);
  platform::DrawLine(nan, 0, 10, 10, true);
  platform::DrawLine(0, 0, inf, 10, true);
  platform::DrawLine(-1e30f, -1e30f, 1e30f, 1e30f, true);  // the diagonal, far beyond
  const auto pixels = Read();
  for (int x = 0; x < W; ++x) EXPECT_NE(At(pixels, x, 50), BLACK) << "row 50, column " << x;
  for (int y = 0; y < H; ++y) EXPECT_NE(At(pixels, 128, y), BLACK) << "column 128, row " << y;
  // So far out, double precision cannot place the diagonal to the pixel; it must run within one.
  for (int i = 1; i + 1 < H; ++i) {
    const bool near =
        At(pixels, i, i - 1) != BLACK || At(pixels, i, i) != BLACK || At(pixels, i, i + 1) != BLACK;
    EXPECT_TRUE(near) << "the diagonal at column " << i;
  }
}

TEST_F(Screen, PlotLightsThePixelHoldingThePoint) {
  struct Case {
    float x, y;
    int px, py;
  };
  const Case cases[] = {
      {5, 7, 5, 7}, {5.7f, 7.2f, 5, 7}, {0, 0, 0, 0}, {W - 1, H - 1, W - 1, H - 1}};
  for (const Case& c : cases) {
    platform::Cls();
    platform::SetColor(0, 255, 0);
    platform::Plot(c.x, c.y);
    const auto pixels = Read();
    EXPECT_EQ(At(pixels, c.px, c.py), Opaque(0, 255, 0)) << c.x << ", " << c.y;
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), BLACK), W * H - 1) << c.x << ", " << c.y;
  }
}

// The transform of an image draw: the local rectangle's corners are (-hx*w/sw, -hy*h/sh) and
// (w - hx*w/sw, h - hy*h/sh), and a local (u, v) lands at
// (x + u*sx*cos r - v*sy*sin r, y + u*sx*sin r + v*sy*cos r). The test inverts that map for every
// pixel centre and looks up which texel of a 2 x 2 image [red green / blue white] must be there.
TEST_F(Screen, DrawSubImageRectLandsWhereTheTransformSays) {
  const auto image =
      MakeImage("quadrants.png", 2, 2,
                {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}, 0);
  const uint32_t texels[2][2] = {{Opaque(255, 0, 0), Opaque(0, 255, 0)},
                                 {Opaque(0, 0, 255), Opaque(255, 255, 255)}};
  struct Case {
    float x, y, w, h, srcX, srcY, srcW, srcH, hx, hy, rotation, scaleX, scaleY;
  };
  const Case cases[] = {
      {40, 30, 20, 10, 0, 0, 2, 2, 1, 1, 0, 1, 1},    // handle in the middle
      {100, 50, 20, 10, 0, 0, 2, 2, 0, 0, 90, 1, 1},  // quarter turn about the top-left
      {128, 96, 16, 8, 0, 0, 2, 2, 1, 2, 90, 2, 3},   // turned and scaled, handle bottom-middle
      {128, 96, 24, 12, 0, 0, 2, 2, 2, 0, 180, 1, 1},
      {60, 120, 12, 20, 0, 0, 2, 2, 0.5f, 1, -90, 1.5f, 1},
      {200, 100, 10, 30, 1, 0, 1, 2, 0.5f, 0, 270, 2, 1},  // the right column only
      {30, 150, 40, 4, 0, 1, 2, 1, 1, 0, 0, 1, 5},         // the bottom row, stretched
  };
  for (const Case& c : cases) {
    platform::Cls();
    platform::SetTransform(c.rotation, c.scaleX, c.scaleY);
    platform::DrawSubImageRect(image.get(), c.x, c.y, c.w, c.h, c.srcX, c.srcY, c.srcW, c.srcH,
                               c.hx, c.hy, 0);
    platform::SetTransform(0, 1, 1);
    const auto pixels = Read();
    const double r = c.rotation * std::numbers::pi / 180;
    const double cosR = std::cos(r), sinR = std::sin(r);
    const double left = -c.hx * c.w / c.srcW, top = -c.hy * c.h / c.srcH;
    int checked = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const double dx = x + 0.5 - c.x, dy = y + 0.5 - c.y;
        const double u = (dx * cosR + dy * sinR) / c.scaleX;
        const double v = (-dx * sinR + dy * cosR) / c.scaleY;
        // Position in the source rectangle, in texels.
        const double s = c.srcX + (u - left) * c.srcW / c.w;
        const double t = c.srcY + (v - top) * c.srcH / c.h;
        // A quarter of a screen pixel of margin from every edge, in texels per axis.
        const double marginS = 0.25 * c.srcW / (c.w * c.scaleX);
        const double marginT = 0.25 * c.srcH / (c.h * c.scaleY);
        const bool insideS = s > c.srcX + marginS && s < c.srcX + c.srcW - marginS;
        const bool insideT = t > c.srcY + marginT && t < c.srcY + c.srcH - marginT;
        const bool outside = s < c.srcX - marginS || s > c.srcX + c.srcW + marginS ||
                             t < c.srcY - marginT || t > c.srcY + c.srcH + marginT;
        const bool nearTexelEdge =
            std::abs(s - std::round(s)) < marginS || std::abs(t - std::round(t)) < marginT;
        const uint32_t got = At(pixels, x, y);
        if (outside) {
          ASSERT_EQ(got, BLACK) << "case rotation " << c.rotation << ": pixel " << x << ", " << y;
        } else if (insideS && insideT && !nearTexelEdge) {
          const uint32_t expected = texels[static_cast<int>(t)][static_cast<int>(s)];
          ASSERT_EQ(got, expected) << "case rotation " << c.rotation << ": pixel " << x << ", " << y
                                   << " (texel " << s << ", " << t << ")";
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 20) << "case rotation " << c.rotation;
  }
}

TEST_F(Screen, ColourAndAlphaTintTheImage) {
  const auto image = WhitePixel();
  platform::SetColor(255, 128, 0);
  platform::DrawSubImageRect(image.get(), 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
  platform::SetAlpha(0.5f);
  platform::SetColor(0, 0, 255);
  platform::DrawSubImageRect(image.get(), 2, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
  const auto pixels = Read();
  const Rgb tinted = ToRgb(At(pixels, 1, 1));
  EXPECT_EQ(tinted.r, 255);
  EXPECT_NEAR(tinted.g, 128, 1);
  EXPECT_EQ(tinted.b, 0);
  const Rgb over = ToRgb(At(pixels, 3, 1));  // half blue over the orange
  EXPECT_NEAR(over.r, 127, 1);
  EXPECT_NEAR(over.g, 64, 1);
  EXPECT_NEAR(over.b, 128, 1);
}

// A 2 x 1 image, black then white, stretched over 64 pixels: filtered, the values climb through
// the middle and the ends stay clamped to their texel (no wrap to the other side); unfiltered,
// there are only the two texels' values.
TEST_F(Screen, FilteredImagesAreSampledBilinearlyWithClampedEdges) {
  const std::vector<uint8_t> pixels = {0, 0, 0, 255, 255, 255, 255, 255};
  const auto filtered = MakeImage("ramp-filtered.png", 2, 1, pixels, platform::IMAGE_FILTERED);
  const auto nearest = MakeImage("ramp-nearest.png", 2, 1, pixels, 0);
  platform::DrawSubImageRect(filtered.get(), 0, 0, 64, 4, 0, 0, 2, 1, 0, 0, 0);
  platform::DrawSubImageRect(nearest.get(), 0, 10, 64, 4, 0, 0, 2, 1, 0, 0, 0);
  const auto screen = Read();
  std::set<int> between;
  int previous = -1;
  for (int x = 0; x < 64; ++x) {
    const int value = ToRgb(At(screen, x, 2)).g;
    EXPECT_GE(value, previous) << "filtered column " << x;
    previous = value;
    if (value > 5 && value < 250) between.insert(value);
    // Left of the first texel's centre the sample is clamped to black; right of the second's, to
    // white. A wrapping sampler would mix the far texel in here.
    if (x < 15) {
      EXPECT_LE(value, 1) << "filtered column " << x;
    }
    if (x > 48) {
      EXPECT_GE(value, 254) << "filtered column " << x;
    }
    const int plain = ToRgb(At(screen, x, 12)).g;
    EXPECT_EQ(plain, x < 32 ? 0 : 255) << "unfiltered column " << x;
  }
  EXPECT_GE(between.size(), 20u);
}

TEST_F(Screen, TheDefaultFlagsFilterAsWell) {
  const std::vector<uint8_t> pixels = {0, 0, 0, 255, 255, 255, 255, 255};
  const auto image = MakeImage("ramp-default.png", 2, 1, pixels, platform::IMAGE_DEFAULT);
  platform::DrawSubImageRect(image.get(), 0, 0, 64, 4, 0, 0, 2, 1, 0, 0, 0);
  EXPECT_GT(ToRgb(At(Read(), 31, 2)).g, 64);
  EXPECT_LT(ToRgb(At(Read(), 31, 2)).g, 192);
}

// The batch keeps drawing in the order of the calls, whatever comes between the image draws.
TEST_F(Screen, DrawingOrderSurvivesTheBatch) {
  const auto white = WhitePixel();
  platform::SetColor(255, 0, 0);
  platform::DrawSubImageRect(white.get(), 0, 0, 10, 10, 0, 0, 1, 1, 0, 0, 0);
  platform::SetColor(0, 255, 0);
  platform::DrawRect(5, 0, 10, 10);  // over the red quad
  platform::SetColor(0, 0, 255);
  platform::DrawSubImageRect(white.get(), 10, 0, 10, 10, 0, 0, 1, 1, 0, 0, 0);  // over the rect
  platform::SetColor(255, 255, 0);
  platform::Plot(12, 5);  // over the blue quad
  const auto pixels = Read();
  EXPECT_EQ(At(pixels, 2, 5), Opaque(255, 0, 0));
  EXPECT_EQ(At(pixels, 7, 5), Opaque(0, 255, 0));
  EXPECT_EQ(At(pixels, 15, 5), Opaque(0, 0, 255));
  EXPECT_EQ(At(pixels, 12, 5), Opaque(255, 255, 0));
}

TEST_F(Screen, ASourceRectanglePastTheImageLosesNoOtherQuad) {
  // One quad whose source reaches beyond the image, queued between two ordinary ones: all three
  // must reach the screen.
  const auto white = WhitePixel();
  platform::DrawSubImageRect(white.get(), 0, 0, 10, 10, 0, 0, 1, 1, 0, 0, 0);
  platform::DrawSubImageRect(white.get(), 20, 0, 10, 10, -1, -1, 3, 3, 0, 0, 0);
  platform::DrawSubImageRect(white.get(), 40, 0, 10, 10, 0, 0, 1, 1, 0, 0, 0);
  const auto pixels = Read();
  EXPECT_EQ(At(pixels, 5, 5), Opaque(255, 255, 255));
  EXPECT_EQ(At(pixels, 25, 5), Opaque(255, 255, 255));
  EXPECT_EQ(At(pixels, 45, 5), Opaque(255, 255, 255));
}

TEST_F(Screen, OneSubmissionPerRunOfTextureAndBlend) {
  const auto a = WhitePixel();
  const auto b = MakeImage("other-pixel.png", 1, 1, {255, 255, 255, 255}, 0);
  std::vector<uint32_t> pixels;
  auto submissionsOf = [&](auto draw) {
    platform::ReadPixels(&pixels);
    const int before = platform::DrawSubmissions();
    draw();
    platform::ReadPixels(&pixels);
    return platform::DrawSubmissions() - before;
  };
  platform::SetBlend(platform::BLEND_ADD);
  // A frame's glow lines: 1,204 bodies and 2,408 caps of one image in one blend mode.
  EXPECT_EQ(submissionsOf([&] {
              for (int i = 0; i < 3612; ++i) {
                platform::SetTransform(static_cast<float>(i), 0.6f, 0.6f);
                platform::SetColor(i & 255, 100, 50);
                platform::DrawSubImageRect(a.get(), static_cast<float>(i % W), 50, 64, 32, 0, 0, 1,
                                           1, 0.5f, 1, 0);
              }
            }),
            1);
  EXPECT_EQ(submissionsOf([&] {
              platform::DrawSubImageRect(a.get(), 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
              platform::SetBlend(platform::BLEND_ALPHA);
              platform::DrawSubImageRect(a.get(), 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
              platform::SetBlend(platform::BLEND_ADD);
            }),
            2);
  EXPECT_EQ(submissionsOf([&] {
              for (int i = 0; i < 5; ++i) {
                platform::DrawSubImageRect((i % 2 ? b : a).get(), 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
              }
            }),
            5);
  EXPECT_EQ(submissionsOf([&] {
              platform::DrawSubImageRect(a.get(), 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
              platform::DrawRect(0, 0, 1, 1);
              platform::DrawSubImageRect(a.get(), 0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0);
            }),
            3);
  platform::Flip(0);
  EXPECT_EQ(platform::DrawSubmissions(), 0);
}

TEST_F(Screen, AnImageReleasedWithQuadsQueuedIsStillDrawn) {
  auto image = MakeImage("short-lived.png", 1, 1, {0, 255, 0, 255}, 0);
  platform::DrawSubImageRect(image.get(), 0, 0, 8, 8, 0, 0, 1, 1, 0, 0, 0);
  image.reset();
  EXPECT_EQ(At(Read(), 4, 4), Opaque(0, 255, 0));
}

TEST_F(Screen, ImagesDrawAgainAfterTheGraphicsAreReopened) {
  const auto image = MakeImage("survivor.png", 1, 1, {0, 0, 255, 255}, 0);
  platform::DrawSubImageRect(image.get(), 0, 0, 8, 8, 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(At(Read(), 4, 4), Opaque(0, 0, 255));
  platform::EndGraphics();
  std::string error;
  ASSERT_TRUE(platform::Graphics(W, H, 0, 60, 0, &error)) << error;
  platform::Cls();
  platform::DrawSubImageRect(image.get(), 0, 0, 8, 8, 0, 0, 1, 1, 0, 0, 0);
  platform::DrawText("x", 20, 20);
  const auto pixels = Read();
  EXPECT_EQ(At(pixels, 4, 4), Opaque(0, 0, 255));
}

struct Box {
  int left = W, top = H, right = -1, bottom = -1;
  int lit = 0;
};

Box LitBox(const std::vector<uint32_t>& pixels, int threshold) {
  Box box;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (ToRgb(pixels[static_cast<size_t>(y * W + x)]).r < threshold) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      ++box.lit;
    }
  }
  return box;
}

// The overlay's two lines at (10, 6) and (10, 20) must fit its 200 x 40 box.
TEST_F(Screen, TextFitsTheOverlayBox) {
  platform::DrawText("time: 16", 10, 6);
  const Box first = LitBox(Read(), 128);
  platform::Cls();
  platform::DrawText("1234567 -> 1234567", 10, 20);
  const Box second = LitBox(Read(), 128);
  for (const Box& box : {first, second}) {
    EXPECT_GT(box.lit, 20);
    EXPECT_GE(box.left, 10);
    EXPECT_LT(box.right, 200);
  }
  EXPECT_GE(first.top, 6);
  EXPECT_LT(first.bottom, 20);
  EXPECT_GE(second.top, 20);
  EXPECT_LT(second.bottom, 40);
}

TEST_F(Screen, TextTakesTheColourAndIsWhiteOnBlackInWhite) {
  platform::DrawText("Hello", 10, 6);
  platform::SetColor(255, 0, 0);
  platform::DrawText("Hello", 10, 40);
  const auto pixels = Read();
  int white = 0, red = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const Rgb p = ToRgb(At(pixels, x, y));
      if (y < 30) {
        ASSERT_TRUE(p.r == p.g && p.g == p.b) << "grey at " << x << ", " << y;
        white += p.r == 255;
      } else {
        ASSERT_TRUE(p.g == 0 && p.b == 0) << "red at " << x << ", " << y;
        red += p.r == 255;
      }
    }
  }
  EXPECT_GT(white, 10);
  EXPECT_EQ(red, white);
}

TEST_F(Screen, TextOutsideAsciiAndMalformedUtf8DrawWithoutHarm) {
  platform::DrawText("\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80", 10, 6);  // é, an arrow, an emoji
  platform::DrawText("\xFF\xC3\x28\xE2\x82", 10, 30);                 // malformed
  platform::DrawText("", 10, 50);
  const Box box = LitBox(Read(), 64);
  EXPECT_GT(box.lit, 0);
}

// The GL driver and its shader compiler allocate megabytes through operator new while the
// graphics open and draw; the memory figure is about the program's own objects and leaves them
// out, so a whole session of drawing, in and out, brings it back to where it was.
TEST(GraphicsMemory, TheDriversAllocationsStayOutOfTheFigure) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const auto image = WhitePixel();
  std::string error;
  error.reserve(256);
  const int64_t before = platform::MemoryFigure();
  ASSERT_TRUE(platform::Graphics(W, H, 0, 60, 0, &error)) << error;
  for (int frame = 0; frame < 3; ++frame) {
    platform::Cls();
    platform::SetBlend(platform::BLEND_ADD);
    platform::DrawLine(0, 0, W, H);
    platform::DrawSubImageRect(image.get(), 10, 10, 64, 32, 0, 0, 1, 1, 32, 32, 0);
    platform::SetBlend(platform::BLEND_ALPHA);
    platform::DrawRect(0, 0, 200, 40);
    platform::Plot(3, 3);
    platform::DrawText("time: 1 \xE2\x86\x92", 10, 6);
    platform::KeyHit(platform::KEY_ESCAPE);
    platform::Flip(0);
  }
  platform::EndGraphics();
  EXPECT_EQ(platform::MemoryFigure(), before);
}

TEST(HeadlessGraphics, HasASizeAndDrawsNothing) {
  platform::HeadlessGraphics(1024, 768);
  EXPECT_TRUE(platform::GraphicsOpen());
  EXPECT_EQ(platform::GraphicsWidth(), 1024);
  EXPECT_EQ(platform::GraphicsHeight(), 768);
  const auto image = MakeImage("headless.png", 1, 1, {255, 255, 255, 255}, -1);
  platform::Cls();
  platform::DrawRect(0, 0, 10, 10);
  platform::DrawLine(0, 0, 100, 100);
  platform::Plot(1, 1);
  platform::DrawText("time: 0", 10, 6);
  platform::DrawSubImageRect(image.get(), 0, 0, 64, 2, 0, 35, 64, 1, 32, 0, 0);
  platform::Flip(1);
  std::vector<uint32_t> pixels;
  EXPECT_FALSE(platform::ReadPixels(&pixels));
  EXPECT_EQ(platform::DrawSubmissions(), 0);
  platform::EndGraphics();
  EXPECT_FALSE(platform::GraphicsOpen());
  EXPECT_EQ(platform::GraphicsWidth(), 0);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(GraphicsFailure, ReportsOneLineAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    const char* driver;   // SDL_VIDEODRIVER, or unset
    const char* display;  // DISPLAY, or unset
    const char* reason;   // what the line must say after the size
  };
  const Case cases[] = {
      // Left to itself SDL would pick its offscreen driver here and run on unseen.
      {"no display at all", nullptr, nullptr, "no display"},
      {"a display that is not there", "x11", ":31999", ""},
      {"a driver that does not exist", "no-such-driver", nullptr, ""},
      // Set but empty chooses no driver, as if unset; SDL must not fall back to offscreen.
      {"an empty driver name and no display", "", nullptr, "no display"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment environment;
    environment.Set("SDL_VIDEODRIVER", c.driver);
    environment.Set("DISPLAY", c.display);
    environment.Set("WAYLAND_DISPLAY", nullptr);
    std::string error;
    EXPECT_FALSE(platform::Graphics(320, 200, 0, 60, 0, &error)) << c.name;
    const std::string prefix = std::string("cannot open a 320x200 window: ") + c.reason;
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << c.name << ": " << error;
    EXPECT_GT(error.size(), prefix.size()) << c.name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(platform::GraphicsOpen()) << c.name;
    platform::Cls();
    platform::DrawRect(0, 0, 1, 1);
    std::vector<uint32_t> pixels;
    EXPECT_FALSE(platform::ReadPixels(&pixels)) << c.name;
  }

  std::string error;
  EXPECT_FALSE(platform::Graphics(0, 200, 0, 60, 0, &error));
  EXPECT_FALSE(error.empty());
  // After the failures the offscreen driver, asked for by name, still opens.
  ScopedEnvironment environment;
  environment.Set("SDL_VIDEODRIVER", "offscreen");
  EXPECT_TRUE(platform::Graphics(320, 200, 0, 60, 0, &error)) << error;
  platform::EndGraphics();
}

}  // namespace
