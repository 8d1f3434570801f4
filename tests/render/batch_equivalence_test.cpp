// The batched drawing against a plain rendering of the same geometry. The image batch and the
// transform take shortcuts for speed (cached sines, reused indices, queued rectangles); these
// tests hold them to the straightforward computation: every queued corner bit for bit as the
// transform's formula gives it in float arithmetic, and a whole demo frame pixel for pixel as
// one renderer call per quad and per grid line draws it.
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/demo.h"
#include "platform/graphics.h"
#include "platform/image.h"
#include "platform/render_internal.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"
#include "tests/render/render_support.h"

using namespace polyglow;

namespace render_test {
namespace {

struct Matrix {
  float xu, xv, yu, yv;
};

// The rotation's cosine and sine in double precision, each rounded to float, then scaled.
Matrix TransformOf(float degrees, float sx, float sy) {
  const double radians = static_cast<double>(degrees) * (std::numbers::pi / 180.0);
  const float c = static_cast<float>(std::cos(radians));
  const float s = static_cast<float>(std::sin(radians));
  return {sx * c, -sy * s, sx * s, sy * c};
}

struct Quad {
  SDL_Vertex corner[4];
};

// The image draw's local rectangle with its handle at the origin, turned and scaled by `m`,
// placed at (x, y); corners top-left, top-right, bottom-left, bottom-right of the source.
Quad ImageQuad(const Matrix& m, SDL_Color colour, float x, float y, float w, float h, float sx,
               float sy, float sw, float sh, float hx, float hy) {
  const float left = -hx * w / sw, top = -hy * h / sh;
  const float right = w + left, bottom = h + top;
  const auto place = [&](float u, float v) {
    return SDL_FPoint{x + u * m.xu + v * m.xv, y + u * m.yu + v * m.yv};
  };
  const float texW = static_cast<float>(glowImage->Width());
  const float texH = static_cast<float>(glowImage->Height());
  const float u0 = sx / texW, v0 = sy / texH, u1 = (sx + sw) / texW, v1 = (sy + sh) / texH;
  return {{{place(left, top), colour, {u0, v0}},
           {place(right, top), colour, {u1, v0}},
           {place(left, bottom), colour, {u0, v1}},
           {place(right, bottom), colour, {u1, v1}}}};
}

SDL_FPoint Place(const Matrix& m, float x, float y, float u, float v) {
  return SDL_FPoint{x + u * m.xu + v * m.xv, y + u * m.yu + v * m.yv};
}

Quad CornerQuad(SDL_FPoint topLeft, SDL_FPoint topRight, SDL_FPoint bottomLeft,
                SDL_FPoint bottomRight, SDL_Color colour, float v0, float v1) {
  const float texH = static_cast<float>(glowImage->Height());
  return {{{topLeft, colour, {0, v0 / texH}},
           {topRight, colour, {1, v0 / texH}},
           {bottomLeft, colour, {0, v1 / texH}},
           {bottomRight, colour, {1, v1 / texH}}}};
}

// A glow line: the body placed by the transform at the first point and, with caps, lengthened
// by half a cap row at either end, and each cap built on the body's corners there, reaching 31.5
// rows beyond them over the cap band's rows 0 to 31.5.
void GlowLineQuads(std::vector<Quad>* quads, float x1, float y1, float x2, float y2, float w,
                   bool caps, SDL_Color colour) {
  const float halfLength = iPoly::GetDistance2D(x1, y1, x2, y2) * 0.5f;
  const float theta = iPoly::GetAngle2D(x1, y1, x2, y2);
  const Matrix body = TransformOf(theta - 90, w, halfLength);
  const Matrix cap = TransformOf(theta - 90, w, w);
  const auto along = [&](SDL_FPoint p, float rows) { return Place(cap, p.x, p.y, 0, rows); };
  SDL_FPoint startLeft = Place(body, x1, y1, -32, 0), startRight = Place(body, x1, y1, 32, 0);
  SDL_FPoint endLeft = Place(body, x1, y1, -32, 2), endRight = Place(body, x1, y1, 32, 2);
  if (caps) {
    startLeft = along(startLeft, -0.5f), startRight = along(startRight, -0.5f);
    endLeft = along(endLeft, 0.5f), endRight = along(endRight, 0.5f);
  }
  quads->push_back(CornerQuad(startLeft, startRight, endLeft, endRight, colour, 35, 36));
  if (!caps) return;
  quads->push_back(CornerQuad(along(startLeft, -31.5f), along(startRight, -31.5f), startLeft,
                              startRight, colour, 0, 31.5f));
  quads->push_back(CornerQuad(along(endRight, 31.5f), along(endLeft, 31.5f), endRight, endLeft,
                              colour, 0, 31.5f));
}

SDL_Color ColourOf(int32_t color) {
  const uint32_t bits = static_cast<uint32_t>(color);
  return {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits), 255};
}

// Equal as drawing sees them: the same value, zeros of either sign alike, any NaN alike.
bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

std::string Describe(const SDL_Vertex& v) {
  return "(" + std::to_string(v.position.x) + ", " + std::to_string(v.position.y) + ") rgba " +
         std::to_string(v.color.r) + " " + std::to_string(v.color.g) + " " +
         std::to_string(v.color.b) + " " + std::to_string(v.color.a) + " uv " +
         std::to_string(v.tex_coord.x) + " " + std::to_string(v.tex_coord.y);
}

::testing::AssertionResult SameQuads(std::span<const SDL_Vertex> queued,
                                     const std::vector<Quad>& expected) {
  if (queued.size() != expected.size() * 4)
    return ::testing::AssertionFailure()
           << queued.size() << " corners queued, " << expected.size() * 4 << " expected";
  for (size_t i = 0; i < queued.size(); ++i) {
    const SDL_Vertex& got = queued[i];
    const SDL_Vertex& want = expected[i / 4].corner[i % 4];
    const bool same = Same(got.position.x, want.position.x) &&
                      Same(got.position.y, want.position.y) && got.color.r == want.color.r &&
                      got.color.g == want.color.g && got.color.b == want.color.b &&
                      got.color.a == want.color.a && got.tex_coord.x == want.tex_coord.x &&
                      got.tex_coord.y == want.tex_coord.y;
    if (!same)
      return ::testing::AssertionFailure() << "quad " << i / 4 << " corner " << i % 4 << ": "
                                           << Describe(got) << ", expected " << Describe(want);
  }
  return ::testing::AssertionSuccess();
}

struct Segment {
  float x1, y1, x2, y2;
};

// Random segments over and around the window, the demo's square at many angles, the axes
// both ways, equal end points, and ends that are huge, tiny apart or not finite.
std::vector<Segment> Segments() {
  std::vector<Segment> segments;
  std::mt19937 random(20240611);
  std::uniform_real_distribution<float> overX(-100, 1124), overY(-100, 868);
  for (int i = 0; i < 2000; ++i)
    segments.push_back({overX(random), overY(random), overX(random), overY(random)});
  for (int step = 0; step < 1000; ++step) {
    const double radians = step * 0.37 * std::numbers::pi / 180;
    const float c = static_cast<float>(14.142136 * std::cos(radians));
    const float s = static_cast<float>(14.142136 * std::sin(radians));
    segments.push_back({500 + c, 400 + s, 500 - s, 400 + c});
  }
  for (float d : {1.0f, 20.0f, 1000.0f}) {
    segments.push_back({300, 300, 300 + d, 300});
    segments.push_back({300, 300, 300 - d, 300});
    segments.push_back({300, 300, 300, 300 + d});
    segments.push_back({300, 300, 300, 300 - d});
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float max = std::numeric_limits<float>::max();
  segments.insert(segments.end(), {{200, 200, 200, 200},
                                   {0, 0, 0, 0},
                                   {-0.0f, 0, -0.0f, 0},
                                   {1e30f, -1e30f, -1e30f, 1e30f},
                                   {max, max, -max, -max},
                                   {100, 100, 100 + 1e-30f, 100},
                                   {100, 100, 100, 100 - 1e-6f},
                                   {inf, 5, 10, 5},
                                   {5, 5, 5, -inf},
                                   {nan, 5, 10, 5},
                                   {5, 5, 5, nan}});
  return segments;
}

using BatchTest = RenderTest;

TEST_F(BatchTest, QueuedGlowLinesFollowTheTransformBitForBit) {
  platform::SetBlend(platform::BLEND_ADD);
  const std::vector<Segment> segments = Segments();
  std::vector<Quad> expected;
  int index = 0;
  for (const float w : {0.6f, 1.0f, 0.25f, 3.0f}) {
    for (const int caps : {1, 0}) {
      for (const Segment& s : segments) {
        const SDL_Color colour{static_cast<uint8_t>(index * 7), static_cast<uint8_t>(index * 13),
                               static_cast<uint8_t>(index * 29), 255};
        ++index;
        platform::SetColor(colour.r, colour.g, colour.b);
        const size_t before = platform::detail::QueuedVertices().size();
        iPoly::GlowLine(s.x1, s.y1, s.x2, s.y2, w, caps);
        expected.clear();
        GlowLineQuads(&expected, s.x1, s.y1, s.x2, s.y2, w, caps != 0, colour);
        ASSERT_TRUE(SameQuads(platform::detail::QueuedVertices().subspan(before), expected))
            << "segment (" << s.x1 << ", " << s.y1 << ") - (" << s.x2 << ", " << s.y2 << "), w "
            << w << ", caps " << caps;
        // A frame's worth at a time, so the queue stays the size a frame gives it.
        if (platform::detail::QueuedVertices().size() > 12000) platform::detail::FlushBatch();
      }
    }
  }
  platform::Cls();
}

// Any transform, source rectangle and handle, set through rotation and scale separately or
// together, with the alpha in the corners' colour.
TEST_F(BatchTest, QueuedImageDrawsFollowTheTransformBitForBit) {
  std::mt19937 random(77);
  std::uniform_real_distribution<float> position(-50, 1074), angle(-720, 720), scale(-3, 3),
      size(-100, 100), handle(-40, 80);
  std::uniform_int_distribution<int> column(0, 63), row(0, 35);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Quad> expected;
  for (int i = 0; i < 5000; ++i) {
    float degrees = angle(random);
    if (i % 50 == 0) degrees = 0;
    if (i % 50 == 1) degrees = -0.0f;
    if (i % 50 == 2) degrees = 90;
    if (i % 50 == 3) degrees = nan;
    if (i % 50 == 4) degrees = 1e20f;
    const float sx = scale(random), sy = i % 7 == 0 ? sx : scale(random);
    switch (i % 3) {
      case 0:
        platform::SetTransform(degrees, sx, sy);
        break;
      case 1:
        platform::SetRotation(degrees);
        platform::SetScale(sx, sy);
        break;
      default:
        platform::SetScale(sx, sy);
        platform::SetRotation(degrees);
        break;
    }
    const int c0 = column(random), c1 = column(random), r0 = row(random), r1 = row(random);
    if (c0 == c1 || r0 == r1) continue;
    const float srcX = static_cast<float>(std::min(c0, c1)),
                srcY = static_cast<float>(std::min(r0, r1));
    const float srcW = static_cast<float>(std::abs(c1 - c0)),
                srcH = static_cast<float>(std::abs(r1 - r0));
    const float x = position(random), y = position(random), w = size(random), h = size(random);
    const float hx = handle(random), hy = handle(random);
    const float alpha = static_cast<float>(i % 11) / 10;
    const SDL_Color colour{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3),
                           static_cast<uint8_t>(i * 5),
                           static_cast<uint8_t>(std::lround(alpha * 255.0f))};
    platform::SetColor(colour.r, colour.g, colour.b);
    platform::SetAlpha(alpha);
    const size_t before = platform::detail::QueuedVertices().size();
    platform::DrawSubImageRect(glowImage, x, y, w, h, srcX, srcY, srcW, srcH, hx, hy, 0);
    expected.assign({ImageQuad(TransformOf(degrees, sx, sy), colour, x, y, w, h, srcX, srcY, srcW,
                               srcH, hx, hy)});
    ASSERT_TRUE(SameQuads(platform::detail::QueuedVertices().subspan(before), expected))
        << "draw " << i << ": rotation " << degrees << ", scale (" << sx << ", " << sy << ")";
    if (platform::detail::QueuedVertices().size() > 12000) platform::detail::FlushBatch();
  }
  platform::SetTransform(0, 1, 1);
  platform::SetAlpha(1);
  platform::Cls();
}

// Draws the quads and the grid with SDL itself, one call each: no batch, no shared indices.
void DrawOneCallEach(const std::vector<Quad>& quads) {
  SDL_Renderer* renderer = platform::detail::Renderer();
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_ADD);
  SDL_SetRenderDrawColor(renderer, 30, 30, 30, 255);
  for (int x = 0; x <= WIDTH; x += zoneWidth + 1) {
    const SDL_Rect line{x, 0, 1, HEIGHT + 1};
    SDL_RenderFillRect(renderer, &line);
  }
  for (int y = 0; y <= HEIGHT; y += zoneHeight + 1) {
    const SDL_Rect line{0, y, WIDTH + 1, 1};
    SDL_RenderFillRect(renderer, &line);
  }
  const platform::DecodedImage& pixels = glowImage->Pixels();
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32,
                                           SDL_TEXTUREACCESS_STATIC, pixels.width, pixels.height);
  ASSERT_NE(texture, nullptr) << SDL_GetError();
  SDL_UpdateTexture(texture, nullptr, pixels.rgba.data(), pixels.width * 4);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_ADD);
  for (const Quad& quad : quads) {
    const SDL_Vertex* c = quad.corner;
    const SDL_Vertex triangles[6] = {c[0], c[1], c[2], c[2], c[1], c[3]};
    SDL_RenderGeometry(renderer, texture, triangles, 6, nullptr, 0);
  }
  // Reading back runs the queued calls, which still need the texture.
  std::vector<uint32_t> flushed;
  platform::ReadPixels(&flushed);
  SDL_DestroyTexture(texture);
}

TEST_F(BatchTest, ADemoFrameMatchesEachQuadAndLineDrawnOnItsOwn) {
  const Ref<iPoly> prototype = demo::BuildPrototype();
  const Ref<iPoly> crowd = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, WIDTH, HEIGHT);
  for (int frame = 0; frame < 3; ++frame) demo::Drift(crowd.get(), WIDTH, HEIGHT);
  std::vector<Quad> quads;
  int k = 0;
  for (iPoly* shape = crowd.get(); shape; shape = shape->nextiPoly.get(), ++k) {
    // Every fifth shape white, as the pass draws the touching ones.
    if (k % 5 == 0) shape->color = -1;
    for (int32_t i = 1; i < shape->count; ++i) {
      if (shape->visible[i] == 0) continue;
      GlowLineQuads(&quads, shape->vx[i - 1] + shape->x, shape->vy[i - 1] + shape->y,
                    shape->vx[i] + shape->x, shape->vy[i] + shape->y, 0.6f, true,
                    ColourOf(shape->color));
    }
  }
  ASSERT_EQ(quads.size(), 3612u);

  platform::SetBlend(platform::BLEND_ADD);
  iPoly::DrawGrid();
  for (iPoly* shape = crowd.get(); shape; shape = shape->nextiPoly.get()) shape->Draw();
  const Frame batched = Read();

  platform::Cls();
  DrawOneCallEach(quads);
  const Frame single = Read();

  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      if (batched.At(x, y) == single.At(x, y)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  }
  EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << "): batched "
                          << ToString(batched.At(firstX, firstY)) << ", one call each "
                          << ToString(single.At(firstX, firstY));
  // The comparison saw the glow: the crowd lights a good part of the window.
  int lit = 0;
  for (uint32_t pixel : batched.argb) lit += (pixel & 0xFFFFFF) != 0;
  EXPECT_GT(lit, WIDTH * HEIGHT / 10);
  demo::ReleaseZones(crowd.get());
}

}  // namespace
}  // namespace render_test
