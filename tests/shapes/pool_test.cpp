// The iPoly record: construction, free-list reuse, outline building, copying and teardown.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "shapes/ipoly.h"
#include "tests/shapes/shape_support.h"

using namespace polyglow;

namespace {

using shapes_test::MakeSquare;

// The free list is module state: every test starts and ends with it empty.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { firstFreePoly = nullptr; }
  // Runs after the test body's own references have gone out of scope, so a shape still on the list
  // at that point usually has the list as its last owner and is released here.
  void TearDown() override { firstFreePoly = nullptr; }
};

// MakeRef builds the record without going through Create, so this pins the bare constructor: the
// arrays are four long while count is 0, and scale is 0 rather than the 1 that Create sets. An
// array's size is therefore capacity, and only the counts say how much of it is an outline.
TEST_F(PoolTest, FreshShapeHasZeroFieldsAndFourElementArrays) {
  Ref<iPoly> s = MakeRef<iPoly>();
  for (const auto* array : {&s->vx, &s->vy, &s->visible, &s->cvx, &s->cvy}) {
    ASSERT_EQ(array->size(), 4u);
    for (float v : *array) EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->ccount, 0);
  EXPECT_EQ(s->scale, 0.0f);
  EXPECT_EQ(s->x, 0.0f);
  EXPECT_EQ(s->color, 0);
  EXPECT_EQ(s->blend, 0);
  EXPECT_FALSE(s->nextFreePoly || s->nextiPoly || s->nextZoneiPoly);
  EXPECT_TRUE(s->key.empty());
  EXPECT_FALSE(s->onFreeList);
}

TEST_F(PoolTest, CreateSetsTheStartingValues) {
  Ref<iPoly> s = iPoly::Create(0, 0);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->ccount, 0);
  EXPECT_EQ(s->radius, 0.0f);
  EXPECT_EQ(s->angle, 0.0f);
  EXPECT_EQ(s->scale, 1.0f);
  EXPECT_EQ(s->x, 200.0f);
  EXPECT_EQ(s->y, 200.0f);
  // The colour is stored as a signed 32-bit number, where all bits set reads as -1; the cast
  // compares the bit pattern instead.
  EXPECT_EQ(static_cast<uint32_t>(s->color), 0xFFFFFFFFu);
  EXPECT_EQ(s->blend, 3);
  EXPECT_EQ(s->alpha, 1.0f);
  EXPECT_EQ(s->width, 20.0f);
  EXPECT_FALSE(s->nextFreePoly || s->nextiPoly || s->nextZoneiPoly);
  EXPECT_TRUE(s->key.empty());
}

TEST_F(PoolTest, CreateLengthensOnlyArraysThatAreTooShort) {
  struct Case {
    int32_t outline, collision;
    std::size_t outlineLength, collisionLength;
  };
  // Each pair is sized separately, and a request up to 4, negative ones included, leaves the
  // initial four elements alone. So (3, 4) changes nothing, (0, 7) lengthens only the collision
  // pair, and (5, 6) gives the two pairs different lengths.
  const Case cases[] = {
      {0, 0, 4, 4}, {10, 0, 10, 4}, {0, 7, 4, 7}, {3, 4, 4, 4}, {-5, -1, 4, 4}, {5, 6, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Create(" << c.outline << ", " << c.collision << ")");
    Ref<iPoly> s = iPoly::Create(c.outline, c.collision);
    EXPECT_EQ(s->vx.size(), c.outlineLength);
    EXPECT_EQ(s->vy.size(), c.outlineLength);
    EXPECT_EQ(s->visible.size(), c.outlineLength);
    EXPECT_EQ(s->cvx.size(), c.collisionLength);
    EXPECT_EQ(s->cvy.size(), c.collisionLength);
  }
}

TEST_F(PoolTest, AddVertexFillsTheArraysThenGrowsThemByOne) {
  Ref<iPoly> s = iPoly::Create(0, 0);
  // Four vertices use up the initial capacity exactly, so the size must still be 4 afterwards; the
  // fifth vertex is the first that needs a longer array, and it must keep the earlier elements.
  for (int i = 0; i < 4; ++i) s->AddVertex(static_cast<float>(i), -static_cast<float>(i), 1, -1);
  EXPECT_EQ(s->vx.size(), 4u);
  s->AddVertex(7.5f, -2.5f, 0, -1);
  EXPECT_EQ(s->count, 5);
  EXPECT_EQ(s->vx.size(), 5u);
  EXPECT_EQ(s->vy.size(), 5u);
  EXPECT_EQ(s->visible.size(), 5u);
  EXPECT_EQ(s->cvx.size(), 4u);
  EXPECT_EQ(s->vx[4], 7.5f);
  EXPECT_EQ(s->vy[4], -2.5f);
  EXPECT_EQ(s->visible[4], 0.0f);
  EXPECT_EQ(s->vx[3], 3.0f);
  EXPECT_EQ(s->visible[3], 1.0f);
}

TEST_F(PoolTest, AddVertexIgnoresItsFourthArgument) {
  Ref<iPoly> reference = iPoly::Create(0, 0);
  reference->AddVertex(1.0f, 2.0f, 5, -1);
  for (int32_t ignored : {0, 1, 7, std::numeric_limits<int32_t>::min()}) {
    Ref<iPoly> s = iPoly::Create(0, 0);
    s->AddVertex(1.0f, 2.0f, 5, ignored);
    EXPECT_EQ(shapes_test::Snapshot(*s), shapes_test::Snapshot(*reference)) << ignored;
  }
}

TEST_F(PoolTest, AddCollisionVertexGrowsOnlyTheCollisionArrays) {
  Ref<iPoly> s = iPoly::Create(0, 0);
  for (int i = 0; i < 6; ++i) s->AddCollisionVertex(static_cast<float>(i), 2.0f * i);
  EXPECT_EQ(s->ccount, 6);
  EXPECT_EQ(s->cvx.size(), 6u);
  EXPECT_EQ(s->cvy.size(), 6u);
  EXPECT_EQ(s->vx.size(), 4u);
  EXPECT_EQ(s->count, 0);
  EXPECT_EQ(s->cvx[5], 5.0f);
  EXPECT_EQ(s->cvy[5], 10.0f);
}

// Create resets the outline counts, placement and scale of a recycled shape, but not nextiPoly,
// nextZoneiPoly or key. Code that takes a shape from Create must not assume those three are empty.
TEST_F(PoolTest, RemoveThenCreateReusesTheShapeAndKeepsItsLinks) {
  Ref<iPoly> s = iPoly::Create(10, 0);
  for (int i = 0; i < 6; ++i) s->AddVertex(1.0f, 1.0f, 1, -1);
  s->SetPosition(5.0f, 6.0f);
  s->SetRotation(30.0f);
  Ref<iPoly> chainNext = iPoly::Create(0, 0);
  Ref<iPoly> zoneNext = iPoly::Create(0, 0);
  s->nextiPoly = chainNext;
  s->nextZoneiPoly = zoneNext;
  s->key = u"3:4";

  iPoly* raw = s.get();
  // Turning the offset (1, 1) by 30 degrees left about 0.366 here, a value that neither a cleared
  // array nor a freshly added vertex would show, so finding it again after reuse proves the array
  // was untouched.
  const float staleX = s->vx[0];
  s->Remove();
  // From here the free list holds the only reference, which keeps the raw pointer valid and shows
  // that Remove makes the list an owner.
  s = nullptr;
  EXPECT_EQ(firstFreePoly.get(), raw);

  // Asking for 2 is less than the 10 elements the shape already has, so reuse never shortens an
  // array.
  Ref<iPoly> reused = iPoly::Create(2, 2);
  EXPECT_EQ(reused.get(), raw);
  EXPECT_FALSE(firstFreePoly);
  EXPECT_FALSE(reused->nextFreePoly);
  EXPECT_FALSE(reused->onFreeList);
  EXPECT_EQ(reused->vx.size(), 10u);
  EXPECT_EQ(reused->vx[0], staleX) << "long enough arrays keep their stale contents";
  EXPECT_EQ(reused->count, 0);
  EXPECT_EQ(reused->x, 200.0f);
  EXPECT_EQ(reused->angle, 0.0f);
  EXPECT_EQ(reused->scale, 1.0f);
  EXPECT_EQ(reused->nextiPoly, chainNext);
  EXPECT_EQ(reused->nextZoneiPoly, zoneNext);
  EXPECT_EQ(reused->key, u"3:4");
}

TEST_F(PoolTest, FreeListIsLastInFirstOut) {
  Ref<iPoly> a = iPoly::Create(0, 0);
  Ref<iPoly> b = iPoly::Create(0, 0);
  a->Remove();
  b->Remove();
  // The reference returned by Create is dropped at the end of the statement without putting the
  // shape back on the list. Since b and a are still held by this test, both stay alive, and the
  // later comparisons with fresh cannot match by a reused address.
  EXPECT_EQ(iPoly::Create(0, 0), b);
  EXPECT_EQ(iPoly::Create(0, 0), a);
  Ref<iPoly> fresh = iPoly::Create(0, 0);
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
}

// A second Remove must neither link a shape to itself nor put it on the list twice, whether
// it is the list's head, its tail (whose nextFreePoly is null, as off the list) or in between.
TEST_F(PoolTest, RemovingAShapeAlreadyOnTheListChangesNothing) {
  Ref<iPoly> a = iPoly::Create(0, 0);
  Ref<iPoly> b = iPoly::Create(0, 0);
  Ref<iPoly> c = iPoly::Create(0, 0);
  a->Remove();
  b->Remove();
  c->Remove();  // list: c -> b -> a
  // The order is head, tail, then middle. Raw pointers are enough because a, b and c keep the
  // shapes alive.
  for (iPoly* again : {c.get(), a.get(), b.get()}) again->Remove();

  EXPECT_EQ(firstFreePoly, c);
  EXPECT_EQ(c->nextFreePoly, b);
  EXPECT_EQ(b->nextFreePoly, a);
  EXPECT_FALSE(a->nextFreePoly);
  EXPECT_EQ(iPoly::Create(0, 0), c);
  EXPECT_EQ(iPoly::Create(0, 0), b);
  EXPECT_EQ(iPoly::Create(0, 0), a);
  EXPECT_FALSE(firstFreePoly);
}

TEST_F(PoolTest, ASingleShapeRemovedTwiceIsOnTheListOnce) {
  Ref<iPoly> a = iPoly::Create(0, 0);
  a->Remove();
  a->Remove();
  EXPECT_FALSE(a->nextFreePoly) << "the list must not point to itself";
  EXPECT_EQ(iPoly::Create(0, 0), a);
  EXPECT_FALSE(firstFreePoly);
  // Taken back by Create, the shape may be removed again.
  a->Remove();
  EXPECT_EQ(firstFreePoly, a);
}

TEST_F(PoolTest, DuplicateCopiesOutlinesAndPlacementIntoArraysOfItsOwn) {
  Ref<iPoly> source = MakeSquare(100.0f, 50.0f);
  source->SetRotation(30.0f);
  source->color = static_cast<int32_t>(0xFF222222u);
  // This and the following fields get values that differ from what Create sets, so a field that
  // Duplicate forgot to copy would show up in the snapshot comparison.
  source->visible[3] = 0.0f;
  source->blend = 4;
  source->alpha = 0.5f;
  source->width = 3.0f;
  source->CalcRadius();
  source->nextiPoly = iPoly::Create(0, 0);
  source->key = u"2:1";

  Ref<iPoly> copy = source->Duplicate();
  ASSERT_NE(copy, source);
  EXPECT_EQ(shapes_test::Snapshot(*copy), shapes_test::Snapshot(*source));
  // Snapshot leaves out the links and the key, so they are checked separately: a copy belongs to
  // no chain and no free list, even when its source is linked.
  EXPECT_FALSE(copy->nextiPoly || copy->nextZoneiPoly || copy->nextFreePoly);
  EXPECT_TRUE(copy->key.empty());

  copy->vx[0] = 99.0f;
  copy->SetRotation(75.0f);
  EXPECT_NE(source->vx[0], 99.0f);
  EXPECT_EQ(source->angle, 30.0f);
}

TEST_F(PoolTest, DuplicateCopiesTheCollisionOutlineOnlyWhenThereIsOne) {
  Ref<iPoly> withCollision = MakeSquare(0.0f, 0.0f);
  // Five collision vertices are one more than the initial capacity, so the copy has to lengthen
  // its collision arrays too.
  for (int i = 0; i < 5; ++i) withCollision->AddCollisionVertex(i * 1.5f, -i * 2.0f);
  Ref<iPoly> copy = withCollision->Duplicate();
  EXPECT_EQ(copy->ccount, 5);
  EXPECT_EQ(copy->cvx.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(copy->cvx[i], i * 1.5f);
    EXPECT_EQ(copy->cvy[i], -i * 2.0f);
  }

  Ref<iPoly> without = MakeSquare(0.0f, 0.0f);
  without->cvx[0] = 42.0f;  // spare capacity: not part of any outline
  Ref<iPoly> plainCopy = without->Duplicate();
  EXPECT_EQ(plainCopy->ccount, 0);
  EXPECT_EQ(plainCopy->cvx[0], 0.0f);
}

// Edge flags pass through an Int on the way into the copy: whole numbers survive, fractions
// truncate toward zero, and values no Int holds become INT32_MIN, still a non-zero flag.
TEST_F(PoolTest, DuplicateTruncatesEdgeFlagsWithoutOverflow) {
  struct Case {
    float flag;
    float copied;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The limits are uneven: -2^31 fits an Int but 2^31 does not, since the largest Int is
  // 2147483647. Floats near there are 128 apart below 2^31 and 256 apart beyond it, which makes
  // -2147483904 the first float under the lower limit.
  const Case cases[] = {
      {1.0f, 1.0f},
      {0.0f, 0.0f},
      {-3.0f, -3.0f},
      {0.75f, 0.0f},
      {-1.5f, -1.0f},
      {2147483520.0f, 2147483520.0f},  // the largest float below 2^31
      {-2147483648.0f, -2147483648.0f},
      {2147483648.0f, -2147483648.0f},
      {-2147483904.0f, -2147483648.0f},
      {inf, -2147483648.0f},
      {-inf, -2147483648.0f},
      {std::nanf(""), -2147483648.0f},
  };
  for (const Case& c : cases) {
    Ref<iPoly> source = iPoly::Create(0, 0);
    source->AddVertex(0.0f, 0.0f, 1, -1);
    // Written directly because AddVertex takes the flag as an integer and could not deliver a
    // fraction, an infinity or a NaN.
    source->visible[0] = c.flag;
    EXPECT_EQ(source->Duplicate()->visible[0], c.copied) << "flag " << c.flag;
  }
}

TEST_F(PoolTest, DuplicateTakesAShapeFromTheFreeList) {
  Ref<iPoly> source = MakeSquare(1.0f, 2.0f);
  Ref<iPoly> spare = iPoly::Create(12, 0);
  spare->Remove();
  Ref<iPoly> copy = source->Duplicate();
  EXPECT_EQ(copy, spare);
  EXPECT_EQ(copy->count, 5);
  // The spare's 12-element arrays are kept although the source has only 5, so a Snapshot
  // comparison, which includes array sizes, would fail here; only the active vertices are
  // compared.
  EXPECT_EQ(copy->vx.size(), 12u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(copy->vx[i], source->vx[i]);
}

// ---- Teardown ----

constexpr int CHAIN_LENGTH = 1'000'000;

// Runs `body` on a thread with a small stack: a destructor that nested once per shape would
// need far more than this for a million shapes, so finishing at all shows constant depth.
template <class Body>
void RunOnSmallStack(Body body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  // Having no captures, this lambda converts to the plain function pointer that pthread_create
  // expects; the body travels through the void pointer instead.
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<Body*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, &body), 0);
  // Joining before returning keeps the local body alive while the thread uses it, and makes sure
  // the destruction is finished before the caller reads any reference count.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
}

// Returns the link itself, not a copy, so the caller can assign through it. Taking the remainder
// by 3 lets a running index cycle through the kinds: 0, 1, 2, then 3 is nextiPoly again.
Ref<iPoly>& LinkOf(iPoly& shape, int which) {
  switch (which % 3) {
    case 0:
      return shape.nextiPoly;
    case 1:
      return shape.nextZoneiPoly;
    default:
      return shape.nextFreePoly;
  }
}

TEST_F(PoolTest, AMillionShapeChainIsDestroyedInConstantStackDepth) {
  // pattern 0..2: one link kind throughout; 3: the three kinds in turn.
  for (int pattern = 0; pattern < 4; ++pattern) {
    SCOPED_TRACE(::testing::Message() << "pattern " << pattern);
    Ref<iPoly> tail = iPoly::Create(0, 0);
    Ref<iPoly> head = tail;
    for (int i = 0; i < CHAIN_LENGTH; ++i) {
      Ref<iPoly> shape = MakeRef<iPoly>();
      // Moving head into the new shape leaves each link as the sole owner of what follows it, so
      // releasing the final head sets off the release of the entire chain.
      LinkOf(*shape, pattern < 3 ? pattern : i) = std::move(head);
      head = std::move(shape);
    }
    // One reference is the local and the other is the link of the first shape built. The tail thus
    // serves as a probe: its count drops to 1 only when the shape farthest from the head has been
    // destroyed.
    ASSERT_EQ(tail->RefCount(), 2);
    RunOnSmallStack([&head] { head = nullptr; });
    EXPECT_EQ(tail->RefCount(), 1) << "the whole chain down to the tail was released";
  }
}

TEST_F(PoolTest, AMillionShapeFreeListIsDestroyedInConstantStackDepth) {
  Ref<iPoly> tail = iPoly::Create(0, 0);
  tail->Remove();
  for (int i = 0; i < CHAIN_LENGTH; ++i) iPoly::Create(0, 0)->Remove();
  ASSERT_EQ(tail->RefCount(), 2);
  RunOnSmallStack([] { firstFreePoly = nullptr; });
  EXPECT_EQ(tail->RefCount(), 1);
}

// Each shape also holds a side shape through a second link, so the queue of shapes waiting
// to be destroyed fans out instead of staying one long.
TEST_F(PoolTest, ABranchingChainIsDestroyedCompletely) {
  Ref<iPoly> tail = iPoly::Create(0, 0);
  Ref<iPoly> lastSide = iPoly::Create(0, 0);
  Ref<iPoly> head = tail;
  for (int i = 0; i < CHAIN_LENGTH / 4; ++i) {
    Ref<iPoly> shape = MakeRef<iPoly>();
    shape->nextiPoly = std::move(head);
    // The first shape built ends up deepest in the chain, so lastSide sits beside the tail, and
    // the two probes together show that both branches were followed to the end.
    shape->nextZoneiPoly = i == 0 ? lastSide : MakeRef<iPoly>();
    // The side shape gets a link of its own, so a teardown that released side shapes without
    // following their links would still have nesting or leftovers to deal with.
    shape->nextZoneiPoly->nextFreePoly = MakeRef<iPoly>();
    head = std::move(shape);
  }
  RunOnSmallStack([&head] { head = nullptr; });
  EXPECT_EQ(tail->RefCount(), 1);
  EXPECT_EQ(lastSide->RefCount(), 1);
}

TEST_F(PoolTest, AShapeHeldElsewhereSurvivesWithItsLinks) {
  Ref<iPoly> last = iPoly::Create(0, 0);
  Ref<iPoly> middle = iPoly::Create(0, 0);
  middle->nextiPoly = last;
  // This shape has no owner besides the link, so finding the link still set later shows that
  // destroying first did not strip the links of a shape that others hold.
  middle->nextFreePoly = iPoly::Create(0, 0);
  middle->key = u"1:1";
  Ref<iPoly> first = iPoly::Create(0, 0);
  first->nextZoneiPoly = middle;

  first = nullptr;
  // The count was 2, for the local and first's zone link. Teardown may take apart only shapes
  // whose last reference it drops, and middle is not one of them.
  EXPECT_EQ(middle->RefCount(), 1);
  EXPECT_EQ(middle->nextiPoly, last);
  EXPECT_TRUE(middle->nextFreePoly);
  EXPECT_EQ(middle->key, u"1:1");
  EXPECT_EQ(middle->vx.size(), 4u);
  // Still held by the local and by middle's link, so the release stopped at middle and went no
  // further.
  EXPECT_EQ(last->RefCount(), 2);
}

}  // namespace
