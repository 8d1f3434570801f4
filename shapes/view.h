// The view: which part of the world the screen shows, and at what zoom.
#pragma once

namespace polyglow {

/// The screen pixel (sx, sy) shows the world point (left + sx / zoom, top + sy / zoom); world
/// and screen both in pixels, y down. The default view shows the world as it is, its origin at
/// the screen's top-left corner.
struct View {
  /// Screen pixels per world pixel; 1 draws the world at its own size.
  float zoom = 1;
  /// The world point at the screen's top-left corner.
  float left = 0;
  float top = 0;

  bool IsIdentity() const { return zoom == 1 && left == 0 && top == 0; }
  /// Where the view puts a world point on the screen.
  float ScreenX(float worldX) const { return (worldX - left) * zoom; }
  float ScreenY(float worldY) const { return (worldY - top) * zoom; }
  /// The world point a screen pixel shows.
  float WorldX(float screenX) const { return left + screenX / zoom; }
  float WorldY(float screenY) const { return top + screenY / zoom; }
};

}  // namespace polyglow
