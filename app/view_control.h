// The view a user steers over a world larger than the window: fitted to the whole world at the
// start, zoomed about the pointer by the wheel, panned by dragging with the right button or by
// the arrow keys, fitted again by `0`.
#pragma once

#include "shapes/view.h"

namespace demo {

/// Zoom factor of one wheel step.
inline constexpr float ZOOM_STEP = 1.25f;
/// Share of the screen one press of an arrow key pans by.
inline constexpr float PAN_STEP = 0.25f;

/// A world of worldWidth x worldHeight pixels seen on a screen of screenWidth x screenHeight.
struct ViewBounds {
  int worldWidth = 0;
  int worldHeight = 0;
  int screenWidth = 0;
  int screenHeight = 0;

  /// The world fits the screen at 1:1; its view is then always the identity.
  bool WorldFits() const { return worldWidth <= screenWidth && worldHeight <= screenHeight; }
  /// The zoom at which the whole world just fits the screen, at most 1.
  float FittedZoom() const;
};

/// The whole world at the fitted zoom, centred; the identity when the world fits at 1:1.
polyglow::View FittedView(const ViewBounds& bounds);
/// `view` zoomed by ZOOM_STEP to the power `steps` about the screen point (sx, sy), which keeps
/// showing the same world point, the zoom held from the fitted zoom up to 1.
polyglow::View Zoomed(const ViewBounds& bounds, const polyglow::View& view, int steps, float sx,
                      float sy);
/// `view` with the world moved by (dx, dy) screen pixels, held so that the screen stays on the
/// world (an axis on which the whole world shows is centred).
polyglow::View Panned(const ViewBounds& bounds, const polyglow::View& view, float dx, float dy);

/// The view as the user steers it from frame to frame.
struct ViewControl {
  ViewBounds bounds;
  polyglow::View view;
};

/// A control for the world and screen, its view fitted.
ViewControl StartViewControl(const ViewBounds& bounds);
/// One frame of steering: reads the wheel, the drag with the right button, the arrow keys and
/// `0`, and moves the view; (pointerX, pointerY) is the pointer as this frame read it, about
/// which the wheel zooms. Reads nothing when the world fits the window.
void SteerView(ViewControl* control, int pointerX, int pointerY);

}  // namespace demo
