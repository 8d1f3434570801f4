/*
 * Predicts in plain arithmetic what additive glow drawing leaves on the screen, and checks the
 * pixels read back against that prediction. SetUp puts the shared graphics into a known state, a
 * test draws, and Read copies the result into a Frame. The test repeats the same drawing on a
 * Model, where GlowLine and Image both end in Add, which sums colour and counts draws per pixel.
 * ExpectMatchesModel then uses those counts to decide how much rounding error each pixel may show.
 * The model samples the glow image's own pixels, so the image must be loaded before anything is
 * modelled.
 */
#include "tests/render/render_support.h"

#include <algorithm>
#include <cmath>

#include "app/demo.h"
#include "platform/graphics.h"
#include "platform/image.h"
#include "shapes/ipoly.h"

using namespace polyglow;

namespace render_test {

std::string ToString(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Pixels are stored row by row with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the
// top byte is dropped, so it never affects a comparison. The position is not range-checked.
Rgb Frame::At(int x, int y) const {
  const uint32_t p = argb[static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x)];
  return {static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
          static_cast<int>(p & 255)};
}

void SampleGlow(float u, float v, float* rgb, float* alpha) {
  const platform::DecodedImage& image = glowImage->Pixels();
  // Texel k has its centre at k + 0.5, so the half is taken off before splitting into index and
  // fraction. For u = 35.25, fx is 34.75: column 34 weighs 0.25 and column 35 weighs 0.75.
  const float fx = u - 0.5f;
  const float fy = v - 0.5f;
  const float x0 = std::floor(fx);
  const float y0 = std::floor(fy);
  const float tx = fx - x0;
  const float ty = fy - y0;
  float colour = 0;
  float opacity = 0;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const int px = std::clamp(static_cast<int>(x0) + i, 0, image.width - 1);
      const int py = std::clamp(static_cast<int>(y0) + j, 0, image.height - 1);
      const float weight = (i ? tx : 1 - tx) * (j ? ty : 1 - ty);
      const uint8_t* texel = &image.rgba[(static_cast<size_t>(py) * image.width + px) * 4];
      // The texels are white where they glow and black where fully transparent; filtering
      // mixes the colours as well as the alphas, so both are sampled.
      colour += weight * texel[0] / 255.0f;
      opacity += weight * texel[3] / 255.0f;
    }
  }
  *rgb = colour;
  *alpha = opacity;
}

// Every plane starts with one zeroed int per pixel; ints leave room for a sum above 255 before Add
// clamps it.
Model::Model()
    : red_(WIDTH * HEIGHT),
      green_(WIDTH * HEIGHT),
      blue_(WIDTH * HEIGHT),
      layers_(WIDTH * HEIGHT) {}

// Each contribution is rounded on its own before it is summed: colour 120 at sample 0.5 and alpha
// 0.5 adds 30. The layer count rises even when the contribution rounds to 0. The caller must keep
// (x, y) inside the frame.
void Model::Add(int x, int y, Rgb colour, float red, float green, float blue, float alpha) {
  const size_t i = static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x);
  red_[i] = std::min(255, red_[i] + static_cast<int>(std::lround(colour.r * red * alpha)));
  green_[i] = std::min(255, green_[i] + static_cast<int>(std::lround(colour.g * green * alpha)));
  blue_[i] = std::min(255, blue_[i] + static_cast<int>(std::lround(colour.b * blue * alpha)));
  ++layers_[i];
}

void Model::GlowLine(float x1, float y1, float x2, float y2, float w, bool caps, Rgb colour) {
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  const double length = std::sqrt(dx * dx + dy * dy);
  // Along the segment, and across it towards the side that holds the image's higher columns
  // (for a line drawn left to right, that is upwards on the screen).
  const double tx = length > 0 ? dx / length : 1;
  const double ty = length > 0 ? dy / length : 0;
  const double nx = ty;
  const double ny = -tx;
  // The image reaches 32 texels from the segment, each w pixels wide, plus 2 pixels of margin:
  // 21.2 for w = 0.6. Clipping the box to the frame keeps Add's index valid, and a line wholly
  // outside leaves the loops empty.
  const double reach = 32.0 * w + 2;
  const int left = std::max(0, static_cast<int>(std::floor(std::min(x1, x2) - reach)));
  const int right = std::min(WIDTH - 1, static_cast<int>(std::ceil(std::max(x1, x2) + reach)));
  const int top = std::max(0, static_cast<int>(std::floor(std::min(y1, y2) - reach)));
  const int bottom = std::min(HEIGHT - 1, static_cast<int>(std::ceil(std::max(y1, y2) + reach)));
  // With caps, the caps stop half a cap row short of the end points and the body reaches that
  // far beyond them: a cap samples its band no lower than the middle of its last row, never
  // the empty gap row under it.
  const double overlap = caps ? 0.5 * w : 0;
  // Equal end points with caps still give a body w long; without caps the length is 0, and the
  // test below skips the division.
  const double bodyLength = length + 2 * overlap;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      const double px = x + 0.5 - x1;
      const double py = y + 0.5 - y1;
      const double along = px * tx + py * ty;
      // Dividing by w turns pixels into texels, so w must not be zero.
      const double across = (px * nx + py * ny) / w;
      float rgb, alpha;
      const double bodyAlong = along + overlap;
      if (bodyLength > 0 && bodyAlong > 0 && bodyAlong < bodyLength && std::abs(across) < 32) {
        SampleGlow(static_cast<float>(32 + across), static_cast<float>(35 + bodyAlong / bodyLength),
                   &rgb, &alpha);
        Add(x, y, colour, rgb, rgb, rgb, alpha);
      }
      if (!caps) continue;
      // Behind the first point: the cap band with its bottom edge across the segment there.
      const double behind = along / w;
      // At w = 0.6 this cap ends 0.3 pixels behind the first point, just where the body begins, so
      // one line does not light a pixel twice. The limit -0.5 samples at 31.5, the centre of row
      // 31.
      if (behind > -32 && behind < -0.5 && std::abs(across) < 32) {
        SampleGlow(static_cast<float>(32 + across), static_cast<float>(32 + behind), &rgb, &alpha);
        Add(x, y, colour, rgb, rgb, rgb, alpha);
      }
      // Beyond the second point: the same cap turned half a turn, so its columns run backwards.
      const double qx = x + 0.5 - x2;
      const double qy = y + 0.5 - y2;
      const double beyond = (qx * tx + qy * ty) / w;
      const double acrossEnd = (qx * nx + qy * ny) / w;
      if (beyond > 0.5 && beyond < 32 && std::abs(acrossEnd) < 32) {
        SampleGlow(static_cast<float>(32 - acrossEnd), static_cast<float>(32 - beyond), &rgb,
                   &alpha);
        Add(x, y, colour, rgb, rgb, rgb, alpha);
      }
    }
  }
}

// Nothing is clipped here: the whole image must lie inside the frame.
void Model::Image(int x, int y, Rgb colour) {
  const platform::DecodedImage& image = glowImage->Pixels();
  for (int r = 0; r < image.height; ++r) {
    for (int k = 0; k < image.width; ++k) {
      const uint8_t* texel = &image.rgba[(static_cast<size_t>(r) * image.width + k) * 4];
      Add(x + k, y + r, colour, texel[0] / 255.0f, texel[1] / 255.0f, texel[2] / 255.0f,
          texel[3] / 255.0f);
    }
  }
}

Rgb Model::At(int x, int y) const {
  const size_t i = static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x);
  return {red_[i], green_[i], blue_[i]};
}

int Model::Layers(int x, int y) const {
  return layers_[static_cast<size_t>(y) * WIDTH + static_cast<size_t>(x)];
}

void RenderTest::TearDownTestSuite() { platform::EndGraphics(); }

void RenderTest::SetUp() {
  if (!platform::GraphicsOpen()) {
    std::string error;
    // A fatal failure here leaves SetUp at once, and the test body is not run.
    ASSERT_TRUE(demo::LoadGlowImage(&error)) << error;
    ASSERT_TRUE(platform::Graphics(WIDTH, HEIGHT, 0, 60, 0, &error)) << error;
  }
  // The graphics stay open between tests, so whatever state the previous test left is reset each
  // time.
  platform::SetTransform(0, 1, 1);
  platform::SetAlpha(1);
  platform::SetBlend(platform::BLEND_ALPHA);
  platform::Cls();
  platform::SetBlend(platform::BLEND_ADD);
  platform::SetColor(255, 255, 255);
}

Frame RenderTest::Read() {
  Frame frame;
  EXPECT_TRUE(platform::ReadPixels(&frame.argb));
  EXPECT_EQ(frame.argb.size(), static_cast<size_t>(WIDTH) * HEIGHT);
  // The checks above do not stop the test, so the buffer is forced to full size to keep At in
  // range; missing pixels read as black.
  frame.argb.resize(static_cast<size_t>(WIDTH) * HEIGHT);
  return frame;
}

void ExpectMatchesModel(const Frame& frame, const Model& model, Box box, int tolerance,
                        int perLayer) {
  int mismatches = 0;
  int worstExcess = -1;
  std::string worst;
  // A box wholly outside the frame compares no pixels and passes.
  for (int y = std::max(0, box.y0); y <= std::min(HEIGHT - 1, box.y1); ++y) {
    for (int x = std::max(0, box.x0); x <= std::min(WIDTH - 1, box.x1); ++x) {
      const Rgb got = frame.At(x, y);
      const Rgb want = model.At(x, y);
      const int allowed = tolerance + perLayer * model.Layers(x, y);
      const int error =
          std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
      if (error <= allowed) continue;
      ++mismatches;
      // The worst pixel is the one furthest over its own allowance, not the one with the largest
      // error: with tolerance 1, perLayer 1 and 3 layers, an error of 6 exceeds its allowance of 4
      // by 2. Starting from -1 lets the first mismatch register.
      if (error - allowed > worstExcess) {
        worstExcess = error - allowed;
        worst = "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + ToString(got) +
                ", model " + ToString(want) + ", allowed " + std::to_string(allowed);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << "worst pixel " << worst;
}

void ExpectBlack(const Frame& frame, Box box) {
  int lit = 0;
  std::string first;
  for (int y = std::max(0, box.y0); y <= std::min(HEIGHT - 1, box.y1); ++y) {
    for (int x = std::max(0, box.x0); x <= std::min(WIDTH - 1, box.x1); ++x) {
      const Rgb c = frame.At(x, y);
      if (c == Rgb{}) continue;
      // Every lit pixel is counted, but only the first in row order is described.
      if (lit++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + ToString(c);
    }
  }
  EXPECT_EQ(lit, 0) << "first lit pixel " << first;
}

}  // namespace render_test
