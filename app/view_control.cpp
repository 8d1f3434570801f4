/*
 * Turns one frame's wheel, drag and key input into a new view over the world. Zooming and panning
 * each compute a free corner and pass it through Held, which brings it back into range, so
 * SteerView can chain them, each starting from the last one's result. StartViewControl comes
 * first, since SteerView reads the bounds and the view it stores.
 */
#include "app/view_control.h"

#include <algorithm>
#include <cmath>

#include "platform/input.h"

namespace demo {

using polyglow::View;

namespace {

// The view's corner on one axis: centred when the whole world shows, else held so that the
// screen stays on the world.
float HeldCorner(float corner, int world, int screen, float zoom) {
  const float shown = static_cast<float>(screen) / zoom;
  const float extent = static_cast<float>(world);
  // Zero or negative: a world 1000 wide where 1200 shows gets corner -100, a margin of 100 on both
  // sides. Returning here also keeps the clamp's upper bound from falling below 0.
  if (shown >= extent) return 0.5f * (extent - shown);
  return std::clamp(corner, 0.0f, extent - shown);
}

View Held(const ViewBounds& bounds, View view) {
  if (bounds.WorldFits()) return View();
  view.left = HeldCorner(view.left, bounds.worldWidth, bounds.screenWidth, view.zoom);
  view.top = HeldCorner(view.top, bounds.worldHeight, bounds.screenHeight, view.zoom);
  return view;
}

}  // namespace

float ViewBounds::FittedZoom() const {
  if (WorldFits() || worldWidth <= 0 || worldHeight <= 0) return 1;
  // The smaller ratio lets both axes fit: a 4000 x 2000 world on a 1000 x 800 screen gives
  // min(0.25, 0.4) = 0.25.
  return std::min(static_cast<float>(screenWidth) / static_cast<float>(worldWidth),
                  static_cast<float>(screenHeight) / static_cast<float>(worldHeight));
}

View FittedView(const ViewBounds& bounds) {
  View view;
  view.zoom = bounds.FittedZoom();
  return Held(bounds, view);
}

View Zoomed(const ViewBounds& bounds, const View& view, int steps, float sx, float sy) {
  if (bounds.WorldFits()) return View();
  const float worldX = view.WorldX(sx), worldY = view.WorldY(sy);
  View zoomed = view;
  // Bounding the steps keeps the power finite and above zero in float.
  const float factor = std::pow(ZOOM_STEP, static_cast<float>(std::clamp(steps, -100, 100)));
  zoomed.zoom = std::clamp(view.zoom * factor, bounds.FittedZoom(), 1.0f);
  // Solves for the corner that puts the same world point back under sx: with worldX 500 and sx
  // 200, zoom 0.5 needs left 100, zoom 0.625 needs 180.
  zoomed.left = worldX - sx / zoomed.zoom;
  zoomed.top = worldY - sy / zoomed.zoom;
  return Held(bounds, zoomed);
}

View Panned(const ViewBounds& bounds, const View& view, float dx, float dy) {
  View panned = view;
  // Moving the world right moves the corner left; at zoom 0.5 a 10 pixel drag shifts it by 20
  // world pixels.
  panned.left -= dx / view.zoom;
  panned.top -= dy / view.zoom;
  return Held(bounds, panned);
}

ViewControl StartViewControl(const ViewBounds& bounds) {
  ViewControl control;
  control.bounds = bounds;
  control.view = FittedView(bounds);
  return control;
}

void SteerView(ViewControl* control, int pointerX, int pointerY) {
  const ViewBounds& bounds = control->bounds;
  // A world that fits the window has one view; its frames ask for nothing more than they did
  // before there was a view.
  if (bounds.WorldFits()) return;
  View view = control->view;
  if (const int steps = platform::MouseWheel(); steps != 0) {
    view = Zoomed(bounds, view, steps, static_cast<float>(pointerX), static_cast<float>(pointerY));
  }
  int dragX = 0, dragY = 0;
  platform::RightButtonDrag(&dragX, &dragY);
  if (dragX != 0 || dragY != 0) {
    view = Panned(bounds, view, static_cast<float>(dragX), static_cast<float>(dragY));
  }
  const float stepX = PAN_STEP * static_cast<float>(bounds.screenWidth);
  const float stepY = PAN_STEP * static_cast<float>(bounds.screenHeight);
  // The left key moves the world right, showing what lies to the left; equal presses of opposite
  // keys cancel.
  const float across = static_cast<float>(platform::KeyHit(platform::KEY_LEFT) -
                                          platform::KeyHit(platform::KEY_RIGHT));
  const float down =
      static_cast<float>(platform::KeyHit(platform::KEY_UP) - platform::KeyHit(platform::KEY_DOWN));
  if (across != 0 || down != 0) view = Panned(bounds, view, across * stepX, down * stepY);
  // Comes last, so that it overrides the frame's other steering.
  if (platform::KeyHit(platform::KEY_0) != 0) view = FittedView(bounds);
  control->view = view;
}

}  // namespace demo
