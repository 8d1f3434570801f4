// Rendering tests draw through the real platform layer into SDL's offscreen driver with SDL's
// default renderer, read the back buffer back, and compare it with a model of the same drawing
// computed here from the geometry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render_test {

inline constexpr int WIDTH = 1024;
inline constexpr int HEIGHT = 768;

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
  int Max() const { return std::max(r, std::max(g, b)); }
};
std::string ToString(const Rgb& c);

/// A back buffer read back from the renderer.
struct Frame {
  std::vector<uint32_t> argb;
  Rgb At(int x, int y) const;
};

/// An axis-aligned pixel box, both ends included.
struct Box {
  int x0, y0, x1, y1;
};

/// What additive drawing should leave in the back buffer: every glow draw adds its colour
/// times the sampled glow alpha, rounded to 8 bits as the blender does, clamped at 255.
class Model {
 public:
  Model();
  /// A glow line as the drawing promises it, from the segment alone: a band along the segment
  /// whose cross-section is the glow image's last row, 64 * w wide, and, with caps, a half-disc
  /// of the cap band beyond each end point with its centre on that point. The caps stop half a
  /// cap row (0.5 * w) short of the end points and the body reaches that far past them. Equal
  /// end points are taken as pointing along +x.
  void GlowLine(float x1, float y1, float x2, float y2, float w, bool caps, Rgb colour);
  /// The image's top-left corner at (x, y), upright and unscaled.
  void Image(int x, int y, Rgb colour);
  Rgb At(int x, int y) const;
  /// How many glow draws cover a pixel: each adds up to a step of rounding.
  int Layers(int x, int y) const;

 private:
  void Add(int x, int y, Rgb colour, float red, float green, float blue, float alpha);
  std::vector<int> red_, green_, blue_, layers_;
};

/// Bilinear sample of the glow image at a point in its pixel space (pixel k spans [k, k + 1]),
/// edges clamped; returns the sample's colour and alpha in 0..1.
void SampleGlow(float u, float v, float* rgb, float* alpha);

/// Opens 1024 x 768 graphics on the offscreen driver and loads the glow image on first use;
/// every test starts from a black back buffer, additive blending, alpha 1 and no transform.
class RenderTest : public ::testing::Test {
 protected:
  /// Closes the graphics while the renderer's driver is still whole: left open to the end of
  /// the process, a static image's release would flush queued draws through a driver whose
  /// own statics are already gone.
  static void TearDownTestSuite();
  void SetUp() override;
  Frame Read();
};

/// Fails the test when a pixel of the box differs from the model by more than the base
/// tolerance plus `perLayer` for every glow draw covering it; names the worst pixel.
void ExpectMatchesModel(const Frame& frame, const Model& model, Box box, int tolerance,
                        int perLayer);
/// Fails the test when any pixel of the box is not black.
void ExpectBlack(const Frame& frame, Box box);

}  // namespace render_test
