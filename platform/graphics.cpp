// Window, renderer, drawing state and primitives over SDL2.
//
// Images go through a queue of textured quads that is submitted with one SDL_RenderGeometry per
// run of equal texture and blend mode: a frame draws 3,612 glow quads, and one SDL call each
// would cost more than all the collision work. Colour and alpha travel in the vertices, so they
// change freely inside a batch. Everything else (clear, rectangles, lines, points, reading back,
// presenting) submits the queue first, which keeps drawing in the order of the calls.
#include "platform/graphics.h"

#include <SDL.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/image.h"
#include "platform/image_impl.h"
#include "platform/memory_internal.h"
#include "platform/render_internal.h"

namespace platform {
namespace {

struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  int width = 0;
  int height = 0;
  bool open = false;
  bool vsync = true;
  uint64_t rendererId = 0;
  int submissions = 0;
};

struct DrawState {
  // In the form the vertices carry it, so a quad copies it as it stands.
  SDL_Color color{255, 255, 255, 255};
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
  float rotation = 0;
  float scaleX = 1, scaleY = 1;
  // The transform's matrix: a local (u, v) goes to (x + u*xu + v*xv, y + u*yu + v*yv).
  float xu = 1, xv = 0, yu = 0, yv = 1;
  float cosine = 1, sine = 0;
};

struct Batch {
  SDL_Texture* texture = nullptr;
  SDL_BlendMode blend = SDL_BLENDMODE_BLEND;
  // Sized once to hold a frame and written in place, `queued` of them in use: push_back's
  // capacity check and element construction cost 28 instructions per corner.
  std::vector<SDL_Vertex> vertices;
  std::size_t queued = 0;
  // 0 1 2, 2 1 3 per quad; grown once and reused, since every quad's pattern is the same.
  std::vector<int> indices;
};

// Room for the demo's frame of glow quads and text in one batch. A batch that fills up is
// submitted and begun again, so a frame of any size never holds more than this many quads.
constexpr std::size_t RESERVED_QUADS = 4096;

Screen screen;
DrawState state;
Batch batch;
uint64_t lastRendererId = 0;
std::vector<SDL_Point> linePoints;
// The first drawing failure since the graphics were opened, empty while there was none.
std::string drawingError;

void SetError(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
}

uint8_t ToByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

void UpdateMatrix() {
  state.xu = state.scaleX * state.cosine;
  state.xv = -state.scaleY * state.sine;
  state.yu = state.scaleX * state.sine;
  state.yv = state.scaleY * state.cosine;
}

void UpdateRotation(float degrees) {
  // Body and first cap of a glow line share their angle: skip the second sine and cosine.
  if (degrees == state.rotation) return;
  state.rotation = degrees;
  if (degrees == 0) {
    // Every glow line ends by resetting the rotation: cos 0 is 1 and sin(+-0) is +-0 exactly,
    // so a third call into sincos per line (46 instructions) is saved.
    state.cosine = 1;
    state.sine = degrees;
    return;
  }
  const double radians = static_cast<double>(degrees) * (std::numbers::pi / 180.0);
  state.cosine = static_cast<float>(std::cos(radians));
  state.sine = static_cast<float>(std::sin(radians));
}

void GrowIndices(std::size_t quads) {
  std::vector<int>& indices = batch.indices;
  for (std::size_t q = indices.size() / 6; q < quads; ++q) {
    const int base = static_cast<int>(q * 4);
    indices.insert(indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
  }
}

[[gnu::noinline, gnu::cold]] SDL_Texture* MakeTexture(Image::Impl& image) {
  const detail::UncountedScope uncounted;
  const DecodedImage& pixels = image.pixels;
  image.texture = nullptr;
  if (pixels.width <= 0 || pixels.height <= 0) return nullptr;
  SDL_Texture* texture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_RGBA32,
                                           SDL_TEXTUREACCESS_STATIC, pixels.width, pixels.height);
  if (!texture) {
    detail::DrawingFailure("cannot make an image's texture");
    return nullptr;
  }
  if (SDL_UpdateTexture(texture, nullptr, pixels.rgba.data(), pixels.width * 4) != 0)
    detail::DrawingFailure("cannot fill an image's texture");
  // SDL samples nearest by default; the glow image is stretched 19-fold along a line and relies
  // on bilinear sampling to stay smooth.
  SDL_SetTextureScaleMode(texture, image.filtered ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  image.texture = texture;
  image.textureRenderer = screen.rendererId;
  return texture;
}

// Every draw after the first finds the texture made; only making one calls into SDL.
SDL_Texture* TextureFor(Image::Impl& image) {
  if (image.texture && image.textureRenderer == screen.rendererId) return image.texture;
  return MakeTexture(image);
}

// Out of line, as the texture's making: a frame's glow lines start one batch, and keeping the
// rare paths' calls out of the image draw spares it saving its twelve arguments on every call.
[[gnu::noinline, gnu::cold]] void StartBatch(SDL_Texture* texture) {
  detail::FlushBatch();
  batch.texture = texture;
  batch.blend = state.blend;
}

[[gnu::noinline, gnu::cold]] void MakeRoom() {
  const detail::UncountedScope uncounted;
  detail::FlushBatch();
  if (batch.vertices.size() < RESERVED_QUADS * 4) batch.vertices.resize(RESERVED_QUADS * 4);
}

// The body of QueueQuad, inlined into the image draw; with the rare paths out of line this saves
// 33 instructions a quad.
[[gnu::always_inline]] inline void Enqueue(SDL_Texture* texture, const SDL_FPoint (&corners)[4],
                                           float u0, float v0, float u1, float v1) {
  if (texture != batch.texture || state.blend != batch.blend) StartBatch(texture);
  if (batch.queued + 4 > batch.vertices.size()) MakeRoom();
  SDL_Vertex* out = batch.vertices.data() + batch.queued;
  const SDL_Color color = state.color;
  out[0] = {corners[0], color, {u0, v0}};
  out[1] = {corners[1], color, {u1, v0}};
  out[2] = {corners[2], color, {u0, v1}};
  out[3] = {corners[3], color, {u1, v1}};
  batch.queued += 4;
}

// Sets what SDL's own primitives draw with: the current colour, alpha and blend mode.
bool PreparePrimitive() {
  if (!screen.renderer) return false;
  detail::FlushBatch();
  SDL_SetRenderDrawColor(screen.renderer, state.color.r, state.color.g, state.color.b,
                         state.color.a);
  SDL_SetRenderDrawBlendMode(screen.renderer, state.blend);
  return true;
}

// Cuts the segment to the rectangle [loX, hiX] x [loY, hiY] (Cohen-Sutherland); false when
// nothing of it is inside. Each cut moves an outside end onto a border along the line's own
// slope, so a straight line stays exact however far away its ends are, and the integer stepping
// afterwards only ever sees window-sized coordinates.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double loX, double loY, double hiX,
                 double hiY) {
  enum : int { LEFT = 1, RIGHT = 2, ABOVE = 4, BELOW = 8 };
  const auto outcode = [&](double x, double y) {
    return (x < loX ? LEFT : x > hiX ? RIGHT : 0) | (y < loY ? ABOVE : y > hiY ? BELOW : 0);
  };
  int code1 = outcode(x1, y1), code2 = outcode(x2, y2);
  // Each pass puts one end on a border it was beyond; four passes settle any segment.
  for (int pass = 0; pass < 8 && (code1 | code2) != 0; ++pass) {
    if (code1 & code2) return false;
    const bool first = code1 != 0;
    const int code = first ? code1 : code2;
    double x, y;
    if (code & (LEFT | RIGHT)) {
      x = code & LEFT ? loX : hiX;
      y = y1 + (y2 - y1) * ((x - x1) / (x2 - x1));
    } else {
      y = code & ABOVE ? loY : hiY;
      x = x1 + (x2 - x1) * ((y - y1) / (y2 - y1));
    }
    if (first) {
      x1 = x, y1 = y, code1 = outcode(x, y);
    } else {
      x2 = x, y2 = y, code2 = outcode(x, y);
    }
  }
  if (code1 & code2) return false;
  // An end that rounding left a hair outside after its cut lies on the border.
  x1 = std::clamp(x1, loX, hiX), y1 = std::clamp(y1, loY, hiY);
  x2 = std::clamp(x2, loX, hiX), y2 = std::clamp(y2, loY, hiY);
  return true;
}

// SDL_VIDEODRIVER set to nothing chooses nothing, but while the variable exists SDL ignores the
// hint below and falls back to its offscreen driver: it is removed, so that SDL sees it unset
// as well.
bool DriverWasChosen() {
  const char* fromEnvironment = SDL_getenv("SDL_VIDEODRIVER");
  if (fromEnvironment && !*fromEnvironment) {
    unsetenv("SDL_VIDEODRIVER");
    fromEnvironment = nullptr;
  }
  const char* fromHint = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return fromEnvironment || (fromHint && *fromHint);
}

// The drivers that put a window on a screen, in SDL's own order. Wayland only where it can have
// a socket: asked to connect without XDG_RUNTIME_DIR, its library prints an error line of its
// own, and a missing display must be reported in one line.
std::string VisibleDrivers() {
#if defined(__EMSCRIPTEN__)
  return "emscripten";  // the page's canvas
#else
  const char* runtimeDir = SDL_getenv("XDG_RUNTIME_DIR");
  const bool wayland = (runtimeDir && *runtimeDir) || SDL_getenv("WAYLAND_DISPLAY");
  return wayland ? "x11,wayland,KMSDRM" : "x11,KMSDRM";
#endif
}

// Keeps every shared library loaded now (SDL's video backend, the GL driver and its compiler)
// loaded until the process ends. SDL unloads the GL driver with its last window; the driver's
// one-time allocations then lose their owners and the leak checker of the sanitizer builds
// reports them as ours, and a reopened window would load and set up the driver again.
void PinLoadedLibraries() {
#if !defined(__EMSCRIPTEN__)  // a web page loads no shared libraries
  static bool pinned = false;
  if (pinned) return;
  pinned = true;
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') {
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  for (const std::string& name : names)
    dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}

#if defined(__EMSCRIPTEN__)
// Suspends the program (through Asyncify) until the browser's next animation frame.
EM_ASYNC_JS(void, WaitForAnimationFrame, (), {
  await new Promise((resolve) => requestAnimationFrame(resolve));
});
#endif

}  // namespace

namespace detail {

SDL_Renderer* Renderer() { return screen.renderer; }
uint64_t RendererId() { return screen.rendererId; }

void QueueQuad(SDL_Texture* texture, const SDL_FPoint (&corners)[4], float u0, float v0, float u1,
               float v1) {
  Enqueue(texture, corners, u0, v0, u1, v1);
}

void FlushBatch() {
  const detail::UncountedScope uncounted;
  if (batch.queued == 0) return;
  const std::size_t quads = batch.queued / 4;
  GrowIndices(quads);
  SDL_SetTextureBlendMode(batch.texture, batch.blend);
  if (SDL_RenderGeometry(screen.renderer, batch.texture, batch.vertices.data(),
                         static_cast<int>(batch.queued), batch.indices.data(),
                         static_cast<int>(quads * 6)) != 0)
    DrawingFailure("cannot draw the images");
  ++screen.submissions;
  batch.queued = 0;
}

std::span<const SDL_Vertex> QueuedVertices() { return {batch.vertices.data(), batch.queued}; }

void DrawingFailure(const char* what) {
  if (!drawingError.empty()) return;
  const detail::UncountedScope uncounted;
  drawingError = std::string(what) + ": " + SDL_GetError();
}

}  // namespace detail

void ReleaseImageTexture(Image::Impl& image) {
  const detail::UncountedScope uncounted;
  if (image.texture && screen.renderer && image.textureRenderer == screen.rendererId) {
    // Quads already queued still need the texture.
    if (batch.texture == image.texture) detail::FlushBatch();
    SDL_DestroyTexture(image.texture);
    if (batch.texture == image.texture) batch.texture = nullptr;
  }
  image.texture = nullptr;
}

bool Graphics(int width, int height, int depth, int hertz, int flags, std::string* error) {
  const detail::UncountedScope uncounted;
  (void)hertz;  // the frame rate is paced by presenting with vertical sync, not by a rate
  (void)flags;  // a back buffer is all SDL's renderer offers, and all that is asked for
  EndGraphics();
  const std::string what =
      "cannot open a " + std::to_string(width) + "x" + std::to_string(height) + " window: ";
  if (width <= 0 || height <= 0) {
    SetError(error, what + "the size must be positive");
    return false;
  }
  // SDL would turn Ctrl+C into a quit event, which the program ignores; let the signal end the
  // process as usual.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Left to itself, SDL falls back to its offscreen driver when there is no display, and the
  // program would run on in a window nobody can see or close. Unless a driver was asked for by
  // name (tests and screenshots ask for offscreen), only drivers that show a window are tried.
  const bool driverChosen = DriverWasChosen();
  if (!driverChosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, VisibleDrivers().c_str());
  const bool videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  if (!driverChosen) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (!videoUp) {
    SetError(error, what + (driverChosen ? std::string(SDL_GetError())
                                         : "no display (" + std::string(SDL_GetError()) + ")"));
    return false;
  }
  const Uint32 windowFlags = depth != 0 ? SDL_WINDOW_FULLSCREEN : 0;
  SDL_Window* window = SDL_CreateWindow("polyglow", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, windowFlags);
  if (!window) {
    SetError(error, what + SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Index -1: SDL's own choice of the best renderer. Naming a driver would also switch off SDL's
  // batching of render commands.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) {
    SetError(error, "cannot create a renderer for the " + std::to_string(width) + "x" +
                        std::to_string(height) + " window: " + SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  PinLoadedLibraries();
  screen.window = window;
  screen.renderer = renderer;
  screen.width = width;
  screen.height = height;
  screen.open = true;
  screen.vsync = true;
  screen.rendererId = ++lastRendererId;
  screen.submissions = 0;
  if (batch.vertices.size() < RESERVED_QUADS * 4) batch.vertices.resize(RESERVED_QUADS * 4);
  GrowIndices(RESERVED_QUADS);
  return true;
}

void HeadlessGraphics(int width, int height) {
  EndGraphics();
  screen.width = width;
  screen.height = height;
  screen.open = true;
}

void EndGraphics() {
  const detail::UncountedScope uncounted;
  if (screen.renderer) {
    detail::FlushBatch();
    // Destroying the renderer frees every texture made on it; the images notice by the
    // renderer number and make new ones if drawn again.
    SDL_DestroyRenderer(screen.renderer);
  }
  if (screen.window) {
    SDL_DestroyWindow(screen.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  detail::EndText();
  batch.queued = 0;
  batch.texture = nullptr;
  screen = Screen{};
  drawingError.clear();
}

void SetWindowTitle(std::string_view utf8) {
  const detail::UncountedScope uncounted;
  if (!screen.window) return;
  // SDL wants the text ended by a zero; a fixed buffer keeps the heap out of a frame.
  char title[128];
  const std::size_t length = std::min(utf8.size(), sizeof title - 1);
  std::copy_n(utf8.data(), length, title);
  title[length] = '\0';
  SDL_SetWindowTitle(screen.window, title);
}

bool GraphicsOpen() { return screen.open; }
int GraphicsWidth() { return screen.width; }
int GraphicsHeight() { return screen.height; }

void SetBlend(int mode) {
  if (mode == BLEND_ALPHA) state.blend = SDL_BLENDMODE_BLEND;
  if (mode == BLEND_ADD) state.blend = SDL_BLENDMODE_ADD;
}

void SetColor(int red, int green, int blue) {
  state.color.r = ToByte(red);
  state.color.g = ToByte(green);
  state.color.b = ToByte(blue);
}

void SetAlpha(float alpha) {
  // NaN counts as transparent; a float outside [0, 1] must not reach the integer conversion.
  const float clamped = alpha >= 0 ? std::min(alpha, 1.0f) : 0.0f;
  state.color.a = static_cast<uint8_t>(std::lround(clamped * 255.0f));
}

void SetRotation(float degrees) {
  UpdateRotation(degrees);
  UpdateMatrix();
}

void SetScale(float sx, float sy) {
  state.scaleX = sx;
  state.scaleY = sy;
  UpdateMatrix();
}

void SetTransform(float degrees, float sx, float sy) {
  UpdateRotation(degrees);
  state.scaleX = sx;
  state.scaleY = sy;
  UpdateMatrix();
}

void Cls() {
  const detail::UncountedScope uncounted;
  if (!screen.renderer) return;
  detail::FlushBatch();
  SDL_SetRenderDrawColor(screen.renderer, 0, 0, 0, 255);
  if (SDL_RenderClear(screen.renderer) != 0) detail::DrawingFailure("cannot clear the frame");
  ++screen.submissions;
}

void DrawRect(float x, float y, float width, float height) {
  const detail::UncountedScope uncounted;
  if (!PreparePrimitive()) return;
  const SDL_FRect rect{x, y, width, height};
  if (SDL_RenderFillRectF(screen.renderer, &rect) != 0)
    detail::DrawingFailure("cannot draw a rectangle");
  ++screen.submissions;
}

void Plot(float x, float y) {
  const detail::UncountedScope uncounted;
  if (!PreparePrimitive()) return;
  // The pixel holding the point, as lines have it; SDL on its own would round to the nearest.
  if (SDL_RenderDrawPointF(screen.renderer, std::floor(x), std::floor(y)) != 0)
    detail::DrawingFailure("cannot draw a point");
  ++screen.submissions;
}

// The line covers the pixels from the one holding (x1, y1) to the one holding (x2, y2), stepped
// on the longer axis, each pixel once. Stepping it here rather than leaving it to SDL's line
// API makes the end pixel certain (drivers differ there) and never doubles a pixel, which
// additive blending would show.
void DrawLine(float x1, float y1, float x2, float y2, bool lastPixel) {
  const detail::UncountedScope uncounted;
  if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return;
  if (!PreparePrimitive()) return;
  double ax = x1, ay = y1, bx = x2, by = y2;
  const bool endInside = bx >= -1 && bx <= screen.width + 1 && by >= -1 && by <= screen.height + 1;
  if (!ClipSegment(ax, ay, bx, by, -1, -1, screen.width + 1, screen.height + 1)) return;
  const int px = static_cast<int>(std::floor(ax)), py = static_cast<int>(std::floor(ay));
  int qx = static_cast<int>(std::floor(bx)), qy = static_cast<int>(std::floor(by));
  // A cut end lies outside the window, so whether it is drawn shows nowhere.
  const bool withLast = lastPixel || !endInside;
  if (px == qx || py == qy) {
    // Straight lines (the whole zone grid) are one rectangle of pixels.
    if (!withLast) {
      if (px == qx && py == qy) return;
      qx -= (qx > px) - (qx < px);
      qy -= (qy > py) - (qy < py);
    }
    const SDL_Rect rect{std::min(px, qx), std::min(py, qy), std::abs(qx - px) + 1,
                        std::abs(qy - py) + 1};
    if (SDL_RenderFillRect(screen.renderer, &rect) != 0)
      detail::DrawingFailure("cannot draw a line");
    ++screen.submissions;
    return;
  }
  const int dx = std::abs(qx - px), dy = std::abs(qy - py);
  const int stepX = qx > px ? 1 : -1, stepY = qy > py ? 1 : -1;
  const int steps = std::max(dx, dy) + (withLast ? 1 : 0);
  linePoints.clear();
  int x = px, y = py;
  int error = dx - dy;
  for (int i = 0; i < steps; ++i) {
    linePoints.push_back({x, y});
    const int twice = 2 * error;
    if (twice > -dy) {
      error -= dy;
      x += stepX;
    }
    if (twice < dx) {
      error += dx;
      y += stepY;
    }
  }
  if (SDL_RenderDrawPoints(screen.renderer, linePoints.data(),
                           static_cast<int>(linePoints.size())) != 0)
    detail::DrawingFailure("cannot draw a line");
  ++screen.submissions;
}

namespace {

// The placing and the drawing of an image quad, shared by the transformed draw and the one
// given its corners, so both queue exactly the same vertices.
[[gnu::always_inline]] inline SDL_FPoint Place(float x, float y, float u, float v) {
  return SDL_FPoint{x + u * state.xu + v * state.xv, y + u * state.yu + v * state.yv};
}

[[gnu::always_inline]] inline void EnqueueImage(Image* image, const SDL_FPoint (&corners)[4],
                                                float sx, float sy, float sw, float sh) {
  Image::Impl& impl = *image->impl();
  SDL_Texture* texture = TextureFor(impl);
  if (!texture) return;
  const float texW = static_cast<float>(impl.pixels.width);
  const float texH = static_cast<float>(impl.pixels.height);
  // SDL refuses a whole geometry batch when one texture coordinate lies outside [0, 1], so one
  // source rectangle past the image's edge would wipe out every quad queued with it. Coordinates
  // are held to the image instead: its edge pixels stretch, as clamped sampling would show them.
  const auto onImage = [](float t) { return t < 0 ? 0.0f : t > 1 ? 1.0f : t; };
  Enqueue(texture, corners, onImage(sx / texW), onImage(sy / texH), onImage((sx + sw) / texW),
          onImage((sy + sh) / texH));
}

}  // namespace

Point Transformed(float x, float y, float u, float v) {
  const SDL_FPoint p = Place(x, y, u, v);
  return {p.x, p.y};
}

void DrawSubImageRect(Image* image, float x, float y, float w, float h, float sx, float sy,
                      float sw, float sh, float hx, float hy, int frame) {
  // Images hold a single frame; a degenerate source rectangle has nothing to stretch.
  if (!image || !screen.renderer || frame != 0 || sw == 0 || sh == 0) return;
  // The local rectangle, with the handle at its origin.
  const float left = -hx * w / sw, top = -hy * h / sh;
  const float right = w + left, bottom = h + top;
  const SDL_FPoint corners[4] = {Place(x, y, left, top), Place(x, y, right, top),
                                 Place(x, y, left, bottom), Place(x, y, right, bottom)};
  EnqueueImage(image, corners, sx, sy, sw, sh);
}

void DrawSubImageQuad(Image* image, const Point (&corners)[4], float sx, float sy, float sw,
                      float sh) {
  if (!image || !screen.renderer || sw == 0 || sh == 0) return;
  const SDL_FPoint placed[4] = {{corners[0].x, corners[0].y},
                                {corners[1].x, corners[1].y},
                                {corners[2].x, corners[2].y},
                                {corners[3].x, corners[3].y}};
  EnqueueImage(image, placed, sx, sy, sw, sh);
}

void Flip(int sync) {
  const detail::UncountedScope uncounted;
  if (!screen.renderer) return;
  detail::FlushBatch();
  const bool vsync = sync != 0;
  if (vsync != screen.vsync) {
    SDL_RenderSetVSync(screen.renderer, vsync ? 1 : 0);
    screen.vsync = vsync;
  }
  SDL_RenderPresent(screen.renderer);
#if defined(__EMSCRIPTEN__)
  // In a page the present only yields to the browser; the display's pace comes from waiting for
  // its next animation frame, as vertical sync waits for the next refresh on a desktop.
  if (vsync) WaitForAnimationFrame();
#endif
  screen.submissions = 0;
}

bool ReadPixels(std::vector<uint32_t>* argb) {
  const detail::UncountedScope uncounted;
  if (!screen.renderer) return false;
  detail::FlushBatch();
  argb->resize(static_cast<std::size_t>(screen.width) * screen.height);
  if (SDL_RenderReadPixels(screen.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb->data(),
                           screen.width * 4) == 0)
    return true;
  detail::DrawingFailure("cannot read the frame back from the renderer");
  return false;
}

bool DrawingFailed(std::string* reason) {
  if (drawingError.empty()) return false;
  *reason = drawingError;
  return true;
}

int DrawSubmissions() { return screen.submissions; }

}  // namespace platform
