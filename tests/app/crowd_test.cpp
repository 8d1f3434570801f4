// The crowd: the prototype square and its 301 copies, drawn from the shared generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "app/demo.h"
#include "platform/core.h"
#include "tests/app/reference_random.h"

using namespace polyglow;

namespace {

struct ShapeValues {
  int32_t color;
  float angle, x, y, radius;
  std::vector<float> vx, vy, visible;
  bool operator==(const ShapeValues&) const = default;
};

std::vector<ShapeValues> Snapshot(iPoly* head) {
  std::vector<ShapeValues> shapes;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    shapes.push_back({s->color,
                      s->angle,
                      s->x,
                      s->y,
                      s->radius,
                      {s->vx.begin(), s->vx.begin() + s->count},
                      {s->vy.begin(), s->vy.begin() + s->count},
                      {s->visible.begin(), s->visible.begin() + s->count}});
  }
  return shapes;
}

iPoly* Tail(iPoly* head) {
  while (head->nextiPoly) head = head->nextiPoly.get();
  return head;
}

class CrowdTest : public testing::Test {
 protected:
  void SetUp() override { platform::ResetSharedRandom(); }
  Ref<iPoly> prototype = demo::BuildPrototype();
};

TEST_F(CrowdTest, PrototypeIsAClosedSquareOfFourEdges) {
  const std::vector<float> xs = {-10, 10, 10, -10, -10};
  const std::vector<float> ys = {-10, -10, 10, 10, -10};
  ASSERT_EQ(prototype->count, 5);
  EXPECT_EQ(std::vector<float>(prototype->vx.begin(), prototype->vx.begin() + 5), xs);
  EXPECT_EQ(std::vector<float>(prototype->vy.begin(), prototype->vy.begin() + 5), ys);
  EXPECT_EQ(std::vector<float>(prototype->visible.begin(), prototype->visible.begin() + 5),
            std::vector<float>(5, 1.0f));
  EXPECT_EQ(prototype->ccount, 0);
}

TEST_F(CrowdTest, TwoBuildsFromTheFreshGeneratorAreIdentical) {
  const Ref<iPoly> first = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  platform::ResetSharedRandom();
  const Ref<iPoly> second = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  const std::vector<ShapeValues> a = Snapshot(first.get());
  EXPECT_EQ(a.size(), 301u);
  EXPECT_TRUE(a == Snapshot(second.get()));
}

// The copy made first is the tail of the chain; its four draws are the first four values.
TEST_F(CrowdTest, FirstCopyTakesTheFirstFourValuesAsColourAngleYX) {
  ReferenceRandom reference;
  const double colourValue = reference.Value();
  const double angleValue = reference.Value();
  const double yValue = reference.Value();
  const double xValue = reference.Value();
  const Ref<iPoly> head = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  const iPoly& first = *Tail(head.get());

  // Int in [a, b]: a + the value times (b - a + 1), truncated.
  EXPECT_EQ(first.color, -14540254 + static_cast<int32_t>(colourValue * 14540254));
  const float angle = static_cast<float>(angleValue * 360);
  EXPECT_EQ(first.angle, angle);
  EXPECT_EQ(first.y, static_cast<float>(yValue * 768));
  EXPECT_EQ(first.x, static_cast<float>(xValue * 1024));
  EXPECT_EQ(first.radius, 0.0f);

  // The square's corners turned once from 0 to the angle, in double, each stored as a float.
  const double radians = static_cast<double>(angle) * 0.017453292519943295;
  const double c = std::cos(radians);
  const double s = std::sin(radians);
  const double corners[5][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
  ASSERT_EQ(first.count, 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first.vx[i], static_cast<float>(corners[i][0] * c - corners[i][1] * s));
    EXPECT_EQ(first.vy[i], static_cast<float>(corners[i][0] * s + corners[i][1] * c));
  }
}

TEST_F(CrowdTest, EveryCopyConsumesFourValues) {
  for (const int count : {1, 2, 301}) {
    SCOPED_TRACE(count);
    platform::ResetSharedRandom();
    const Ref<iPoly> head = demo::BuildCrowd(*prototype, count, 1024, 768);
    ReferenceRandom reference;
    for (int i = 0; i < 4 * count; ++i) reference.Value();
    EXPECT_EQ(platform::SharedRandom().State(), reference.State());
  }
}

TEST_F(CrowdTest, CopiesAreOpaqueInRangeAndPlacedInsideTheWindow) {
  const Ref<iPoly> head = demo::BuildCrowd(*prototype, demo::CROWD_SIZE, 1024, 768);
  bool someChannelBelow22 = false;
  int shapes = 0;
  for (iPoly* s = head.get(); s; s = s->nextiPoly.get(), ++shapes) {
    SCOPED_TRACE(shapes);
    ASSERT_NE(s, prototype.get());
    const uint32_t bits = static_cast<uint32_t>(s->color);
    EXPECT_EQ(bits >> 24, 0xFFu);
    EXPECT_GE(bits & 0xFFFFFF, 0x222222u);
    someChannelBelow22 |= ((bits >> 8) & 0xFF) < 0x22 || (bits & 0xFF) < 0x22;
    EXPECT_TRUE(s->angle >= 0 && s->angle < 360) << s->angle;
    EXPECT_TRUE(s->x >= 0 && s->x < 1024) << s->x;
    EXPECT_TRUE(s->y >= 0 && s->y < 768) << s->y;
  }
  EXPECT_EQ(shapes, 301);
  // The low 24 bits are one number: a darker green or blue appears beside a brighter red.
  // Drawing each channel in [0x22, 0xFF] on its own would never give one.
  EXPECT_TRUE(someChannelBelow22);
  // The prototype is never placed or turned.
  EXPECT_EQ(prototype->x, 200.0f);
  EXPECT_EQ(prototype->angle, 0.0f);
}

}  // namespace
