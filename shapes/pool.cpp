// The iPoly record: construction, the free list, building outlines, copying and teardown.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "shapes/ipoly.h"
#include "shapes/outline.h"

namespace polyglow {

Ref<iPoly> firstFreePoly;

namespace {

// Teardown without nesting. Releasing the last count of a link would destroy the next shape
// from inside this shape's destructor, and a chain of a million shapes would nest a million
// destructors deep. Instead a shape whose last count is a dying shape's link is queued here,
// and the outermost destructor destroys the queue one shape at a time.
//
// The queue owns one count of its head and runs through the queued shapes' own nextFreePoly
// fields: nobody else can reach a queued shape, so the field is free to reuse once its old
// link has been taken out. Both are trivial types, so they stay usable while other globals
// are destroyed at exit.
iPoly* dyingHead = nullptr;
bool tearingDown = false;

void ReleaseLink(Ref<iPoly>& link) {
  Ref<iPoly> next = std::move(link);
  // A queued shape's own free-list link is taken out before the field is reused, so the walk
  // continues along it here instead of recursing.
  while (next && next->RefCount() == 1) {
    iPoly* shape = next.Detach();
    next = std::move(shape->nextFreePoly);
    shape->nextFreePoly = Ref<iPoly>::Adopt(dyingHead);
    dyingHead = shape;
  }
  // Any count left here is not the last one: dropping it destroys nothing.
}

void DrainDying() {
  while (dyingHead) {
    iPoly* shape = dyingHead;
    dyingHead = shape->nextFreePoly.Detach();
    shape->Release();  // the last count: its destructor only queues its own links
  }
}

// A copy one element longer, the new element 0. The exact length (not a vector's doubling
// growth) keeps the bytes a shape holds what the memory figure is expected to show.
void GrowByOne(std::vector<float>& array) {
  std::vector<float> grown(array.size() + 1, 0.0f);
  std::copy(array.begin(), array.end(), grown.begin());
  array.swap(grown);
}

void EnsureLength(std::vector<float>& array, int32_t capacity) {
  if (capacity > 0 && array.size() < static_cast<std::size_t>(capacity)) {
    array.assign(static_cast<std::size_t>(capacity), 0.0f);
  }
}

// An edge flag converted to an Int by truncation toward zero. A value that no Int can hold
// (not a number, infinite, or beyond the Int range) becomes INT32_MIN, the value a truncating
// conversion gives on x86: it is not 0, so the edge it marks stays an edge in the copy.
int32_t FlagToInt(float flag) {
  if (flag >= -2147483648.0f && flag < 2147483648.0f) return static_cast<int32_t>(flag);
  return INT32_MIN;
}

}  // namespace

iPoly::iPoly() : vx(4, 0.0f), vy(4, 0.0f), visible(4, 0.0f), cvx(4, 0.0f), cvy(4, 0.0f) {}

iPoly::~iPoly() {
  const bool outermost = !tearingDown;
  tearingDown = true;
  // Released in this order whatever the declaration order, which is laid out for the collision
  // pass: the zone link first, the free-list link last.
  ReleaseLink(nextZoneiPoly);
  Text().swap(key);
  ReleaseLink(nextiPoly);
  std::vector<float>().swap(cvy);
  std::vector<float>().swap(cvx);
  std::vector<float>().swap(visible);
  std::vector<float>().swap(vy);
  std::vector<float>().swap(vx);
  ReleaseLink(nextFreePoly);
  if (!outermost) return;
  DrainDying();
  tearingDown = false;
}

Ref<iPoly> iPoly::Create(int32_t outlineCapacity, int32_t collisionCapacity) {
  Ref<iPoly> shape;
  if (firstFreePoly) {
    shape = std::move(firstFreePoly);
    firstFreePoly = std::move(shape->nextFreePoly);
    shape->onFreeList = false;
  } else {
    shape = MakeRef<iPoly>();
  }
  EnsureLength(shape->vx, outlineCapacity);
  EnsureLength(shape->vy, outlineCapacity);
  EnsureLength(shape->visible, outlineCapacity);
  EnsureLength(shape->cvx, collisionCapacity);
  EnsureLength(shape->cvy, collisionCapacity);
  shape->count = 0;
  shape->ccount = 0;
  shape->radius = 0.0f;
  shape->angle = 0.0f;
  shape->scale = 1.0f;
  shape->x = 200.0f;
  shape->y = 200.0f;
  shape->color = -1;
  shape->blend = 3;
  shape->alpha = 1.0f;
  shape->width = 20.0f;
  return shape;
}

int32_t iPoly::Remove() {
  if (onFreeList) return 0;
  nextFreePoly = std::move(firstFreePoly);
  firstFreePoly = Ref<iPoly>(this);
  onFreeList = true;
  return 0;
}

int32_t iPoly::AddVertex(float px, float py, int32_t edgeFlag, int32_t /*ignored*/) {
  const std::size_t at = static_cast<std::size_t>(count);
  if (vx.size() < at + 1) GrowByOne(vx);
  if (vy.size() < at + 1) GrowByOne(vy);
  if (visible.size() < at + 1) GrowByOne(visible);
  vx[at] = px;
  vy[at] = py;
  visible[at] = static_cast<float>(edgeFlag);
  ++count;
  return 0;
}

int32_t iPoly::AddCollisionVertex(float px, float py) {
  const std::size_t at = static_cast<std::size_t>(ccount);
  if (cvx.size() < at + 1) GrowByOne(cvx);
  if (cvy.size() < at + 1) GrowByOne(cvy);
  cvx[at] = px;
  cvy[at] = py;
  ++ccount;
  return 0;
}

Ref<iPoly> iPoly::Duplicate() {
  Ref<iPoly> copy = Create(static_cast<int32_t>(vx.size()), static_cast<int32_t>(cvx.size()));
  // The adds leave the copy's count and ccount equal to the source's.
  const shapes::Outline drawn = shapes::DrawnOutline(*this);
  for (int32_t i = 0; i < drawn.n; ++i) {
    copy->AddVertex(drawn.x[i], drawn.y[i], FlagToInt(drawn.flags[i]), -1);
  }
  const shapes::Outline collision = shapes::CollisionOutline(*this);
  for (int32_t i = 0; i < collision.n; ++i)
    copy->AddCollisionVertex(collision.x[i], collision.y[i]);
  copy->radius = radius;
  copy->angle = angle;
  copy->blend = blend;
  copy->alpha = alpha;
  copy->width = width;
  copy->scale = scale;
  copy->x = x;
  copy->y = y;
  copy->color = color;
  return copy;
}

}  // namespace polyglow
