// The view over a world larger than the window: fitted at first, zoomed about a point, panned
// and held on the world.
#include "app/view_control.h"

#include <gtest/gtest.h>

#include "app/demo.h"

using polyglow::View;

namespace {

demo::ViewBounds BoundsFor(int shapes) {
  const demo::WorldSize world = demo::ScaledWorld(shapes);
  return {world.width, world.height, demo::WIDTH, demo::HEIGHT};
}

bool IsIdentity(const View& view) { return view.IsIdentity(); }

TEST(ViewControlTest, AWorldThatFitsTheWindowKeepsTheIdentityView) {
  for (int shapes : {1, 100, 301}) {
    SCOPED_TRACE(shapes);
    const demo::ViewBounds bounds = BoundsFor(shapes);
    EXPECT_TRUE(bounds.WorldFits());
    EXPECT_TRUE(IsIdentity(demo::FittedView(bounds)));
    EXPECT_TRUE(IsIdentity(demo::Zoomed(bounds, View(), 3, 500, 400)));
    EXPECT_TRUE(IsIdentity(demo::Panned(bounds, View(), -300, 200)));
  }
}

TEST(ViewControlTest, TheFittedViewShowsTheWholeWorldCentred) {
  struct Case {
    int shapes;
    float zoom;
  };
  // 1024 / 10240 = 768 / 7680; rounding makes 3,010's world a little too tall for the window's
  // shape and 301,000's a little too wide.
  for (const Case c :
       {Case{30100, 0.1f}, Case{3010, 768.0f / 2429}, Case{301000, 1024.0f / 32382}}) {
    SCOPED_TRACE(c.shapes);
    const demo::ViewBounds bounds = BoundsFor(c.shapes);
    const View view = demo::FittedView(bounds);
    EXPECT_FLOAT_EQ(view.zoom, c.zoom);
    // Both corners of the world are on the screen, and one axis spans it.
    EXPECT_GE(view.ScreenX(0), -0.01f);
    EXPECT_GE(view.ScreenY(0), -0.01f);
    EXPECT_LE(view.ScreenX(static_cast<float>(bounds.worldWidth)), demo::WIDTH + 0.01f);
    EXPECT_LE(view.ScreenY(static_cast<float>(bounds.worldHeight)), demo::HEIGHT + 0.01f);
    EXPECT_NEAR(view.ScreenX(0) + view.ScreenX(static_cast<float>(bounds.worldWidth)), demo::WIDTH,
                0.05f);
  }
}

TEST(ViewControlTest, TheWheelZoomsAboutThePointerBetweenTheFittedZoomAndOneToOne) {
  const demo::ViewBounds bounds = BoundsFor(301000);
  const View fitted = demo::FittedView(bounds);
  const View in = demo::Zoomed(bounds, fitted, 2, 300, 200);
  EXPECT_FLOAT_EQ(in.zoom, fitted.zoom * demo::ZOOM_STEP * demo::ZOOM_STEP);
  // The world point under the pointer stays under it.
  EXPECT_NEAR(in.WorldX(300), fitted.WorldX(300), 0.05f);
  EXPECT_NEAR(in.WorldY(200), fitted.WorldY(200), 0.05f);
  // Held at 1:1 however far it is turned, and back at the fitted zoom the other way.
  const View close = demo::Zoomed(bounds, in, 1000, 300, 200);
  EXPECT_EQ(close.zoom, 1.0f);
  EXPECT_FLOAT_EQ(demo::Zoomed(bounds, close, -1000, 300, 200).zoom, fitted.zoom);
}

TEST(ViewControlTest, PanningStopsAtTheWorldsEdges) {
  const demo::ViewBounds bounds = BoundsFor(30100);
  View view = demo::Zoomed(bounds, demo::FittedView(bounds), 1000, 0, 0);
  ASSERT_EQ(view.zoom, 1.0f);
  // The world moved right, past its left edge: held there.
  view = demo::Panned(bounds, view, 5000, 5000);
  EXPECT_EQ(view.left, 0.0f);
  EXPECT_EQ(view.top, 0.0f);
  view = demo::Panned(bounds, view, -100, -50);
  EXPECT_EQ(view.left, 100.0f);
  EXPECT_EQ(view.top, 50.0f);
  // Far to the other side: the screen's right edge on the world's.
  view = demo::Panned(bounds, view, -1e9f, -1e9f);
  EXPECT_EQ(view.left, static_cast<float>(bounds.worldWidth - demo::WIDTH));
  EXPECT_EQ(view.top, static_cast<float>(bounds.worldHeight - demo::HEIGHT));
}

}  // namespace
