// The shapes run as a program: outlines of 0 to 64 vertices with any edge flags, closed outlines
// of five like the demo's, drawn and collision outlines, placed, turned and scaled by any floats
// (NaN, infinities, huge and tiny values), copied, removed and reused, and put through the
// geometric primitives, the collision tests (Collide held to the plain pair loop bit for bit, on
// each vector path the CPU runs), the zones, the partition and the collision pass, drawing
// included. Nothing may crash or trip a sanitizer, every result must lie in its stated range, and
// every byte must be given back.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/demo.h"
#include "containers/hash_table.h"
#include "platform/core.h"
#include "platform/graphics.h"
#include "shapes/broad_phase.h"
#include "shapes/draw.h"
#include "shapes/ipoly.h"
#include "shapes/outline.h"
#include "shapes/zone.h"
#include "tests/app/plain_pass.h"
#include "tests/fuzz/fuzz_support.h"

using namespace polyglow;

namespace {

using fuzz::SameBits;

constexpr int SLOTS = 4;

// The module-level results the tests write: a test that finds nothing must leave them alone.
struct Results {
  float x = intersectX;
  float y = intersectY;
  std::array<float, 4> a = hitEdgeA;
  std::array<float, 4> b = hitEdgeB;

  bool SameCrossing(const Results& other) const {
    return SameBits(x, other.x) && SameBits(y, other.y);
  }
  bool SameEdges(const Results& other) const {
    for (int k = 0; k < 4; ++k) {
      if (!SameBits(a[k], other.a[k]) || !SameBits(b[k], other.b[k])) return false;
    }
    return true;
  }
};

int32_t ActiveVertexCount(const iPoly& s) { return s.ccount != 0 ? s.ccount : s.count; }

// Collide written as the plain pair loop: every pair of existing edges through Intersect, this
// shape's edges outer, up to the first crossing. CheckShape holds every array to its count.
struct PlainCrossing {
  int32_t hit = 0;
  float x = 0.0f, y = 0.0f;
  std::array<float, 4> a{}, b{};
};

PlainCrossing PlainCollide(iPoly& a, iPoly& b) {
  PlainCrossing crossing;
  if (&a == &b || a.CircleOverlap(b) == 0.0f) return crossing;
  struct Edges {
    const std::vector<float>& x;
    const std::vector<float>& y;
    const std::vector<float>* flags;
    int32_t n;
    float px, py;
  };
  auto edges = [](const iPoly& s) {
    if (s.ccount != 0) return Edges{s.cvx, s.cvy, nullptr, s.ccount, s.x, s.y};
    return Edges{s.vx, s.vy, &s.visible, s.count, s.x, s.y};
  };
  const Edges ea = edges(a), eb = edges(b);
  for (int32_t i = 1; i < ea.n; ++i) {
    if (ea.flags && (*ea.flags)[i] == 0.0f) continue;
    const std::array<float, 4> edgeA = {ea.x[i - 1] + ea.px, ea.y[i - 1] + ea.py, ea.x[i] + ea.px,
                                        ea.y[i] + ea.py};
    for (int32_t j = 1; j < eb.n; ++j) {
      if (eb.flags && (*eb.flags)[j] == 0.0f) continue;
      const std::array<float, 4> edgeB = {eb.x[j - 1] + eb.px, eb.y[j - 1] + eb.py, eb.x[j] + eb.px,
                                          eb.y[j] + eb.py};
      if (iPoly::Intersect(edgeA[0], edgeA[1], edgeA[2], edgeA[3], edgeB[0], edgeB[1], edgeB[2],
                           edgeB[3]) == 0) {
        continue;
      }
      return {1, intersectX, intersectY, edgeA, edgeB};
    }
  }
  return crossing;
}

void CheckShape(const iPoly& s) {
  FUZZ_CHECK(s.count >= 0 && s.ccount >= 0);
  FUZZ_CHECK(s.vx.size() == s.vy.size() && s.vy.size() == s.visible.size());
  FUZZ_CHECK(s.cvx.size() == s.cvy.size());
  FUZZ_CHECK(s.vx.size() >= 4 && s.vx.size() >= static_cast<std::size_t>(s.count));
  FUZZ_CHECK(s.cvx.size() >= 4 && s.cvx.size() >= static_cast<std::size_t>(s.ccount));
  // 0 until computed; never negative and never NaN, or the circle test would reject or accept
  // everything.
  FUZZ_CHECK(s.radius >= 0.0f);
  // The transforms refuse what would destroy the offsets for good.
  FUZZ_CHECK(std::isfinite(s.angle));
  FUZZ_CHECK(std::isfinite(s.scale) && s.scale != 0.0f);
}

// A segment's crossing point lies on it: within the extent of its end points, give or take the
// rounding of the float sum that places it.
bool OnSpan(float value, float end1, float end2) {
  if (!std::isfinite(value)) return false;
  const double lo = std::min(end1, end2);
  const double hi = std::max(end1, end2);
  const double slack = 1e-6 * (std::fabs(static_cast<double>(end1)) + std::fabs(end2)) + 1e-30;
  return value >= lo - slack && value <= hi + slack;
}

std::string KeyText(int32_t column, int32_t row) {
  return std::to_string(column) + ":" + std::to_string(row);
}

std::string Narrow(TextView text) {
  std::string narrow;
  for (char16_t unit : text) narrow.push_back(static_cast<char>(unit));
  return narrow;
}

class Program {
 public:
  explicit Program(fuzz::ByteReader& in) : in_(in) {}

  void Run() {
    for (int step = 0; step < 64 && !in_.Empty(); ++step) {
      Step();
      for (const Ref<iPoly>& s : slots_) {
        if (s) CheckShape(*s);
      }
      CheckFreeList();
    }
    Finish();
  }

 private:
  void Step() {
    switch (in_.Byte() % 16) {
      case 0:
        Build(Slot());
        break;
      case 1:
        BuildClosed(Slot());
        break;
      case 2:
        Place();
        break;
      case 3:
        Turn();
        break;
      case 4:
        Scale();
        break;
      case 5:
        Transform();
        break;
      case 6:
        Radius();
        break;
      case 7:
        Duplicate();
        break;
      case 8:
        if (iPoly* s = Shape()) s->Remove();
        break;
      case 9:
      case 10:
        Collide();
        break;
      case 11:
        CollideLine();
        break;
      case 12:
        InsideDistance();
        break;
      case 13:
        Primitives();
        break;
      case 14:
        Zones();
        break;
      default:
        PartitionAndPass();
        break;
    }
  }

  Ref<iPoly>& Slot() { return slots_[in_.Byte() % SLOTS]; }

  // After a partition the zone links run against the shape chain (a later shape's zone link
  // points back to an earlier one), so two shapes of one zone hold each other. A shape leaving
  // the slots gives up its links, so that nothing unreachable keeps such a cycle alive.
  static void Replace(Ref<iPoly>& slot, Ref<iPoly> shape) {
    if (slot) {
      slot->nextiPoly = nullptr;
      slot->nextZoneiPoly = nullptr;
    }
    slot = std::move(shape);
  }
  iPoly* Shape() { return Slot().get(); }

  // Whole numbers, as the flags are set from an Int; the extremes do not fit a float exactly.
  int32_t Flag() {
    static constexpr int32_t FLAGS[] = {0,
                                        1,
                                        1,
                                        -1,
                                        2,
                                        0,
                                        std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()};
    return FLAGS[in_.Byte() % 8];
  }

  void Build(Ref<iPoly>& slot) {
    const int32_t outlineCapacity = in_.Byte() % 12 - 2;
    const int32_t collisionCapacity = in_.Byte() % 12 - 2;
    Replace(slot, iPoly::Create(outlineCapacity, collisionCapacity));
    const int vertices = in_.Byte() % 65;
    for (int k = 0; k < vertices; ++k) {
      const float x = in_.Float();
      const float y = in_.Float();
      slot->AddVertex(x, y, Flag(), static_cast<int32_t>(in_.U32()));
    }
    const int collisionVertices = in_.Byte() % 2 == 0 ? 0 : in_.Byte() % 65;
    for (int k = 0; k < collisionVertices; ++k) {
      const float x = in_.Float();
      slot->AddCollisionVertex(x, in_.Float());
    }
    FUZZ_CHECK(slot->count == vertices && slot->ccount == collisionVertices);
    const float x = in_.Float();
    slot->SetPosition(x, in_.Float());
    slot->color = static_cast<int32_t>(in_.U32());
  }

  // A closed outline of five vertices, the demo's shape, the first repeated as the last: two of
  // them meet in Collide's path for such pairs. Any flags, and now and then a collision outline
  // of five vertices too.
  void BuildClosed(Ref<iPoly>& slot) {
    Replace(slot, iPoly::Create(in_.Byte() % 8, in_.Byte() % 8));
    float corners[4][2];
    for (auto& corner : corners) {
      corner[0] = in_.Float();
      corner[1] = in_.Float();
    }
    for (int k = 0; k < 5; ++k) {
      slot->AddVertex(corners[k % 4][0], corners[k % 4][1], Flag(), 0);
    }
    if (in_.Byte() % 4 == 0) {
      for (int k = 0; k < 5; ++k) slot->AddCollisionVertex(corners[k % 4][0], corners[k % 4][1]);
    }
    const float x = in_.Float();
    slot->SetPosition(x, in_.Float());
  }

  void Place() {
    iPoly* s = Shape();
    if (!s) return;
    const float x = in_.Float();
    s->SetPosition(x, in_.Float());
  }

  // A request is either carried out or refused: the stored angle and scale are the old ones or
  // the requested ones, never anything else.
  void Turn() {
    iPoly* s = Shape();
    if (!s) return;
    const float before = s->angle;
    const float a = in_.Float();
    s->SetRotation(a);
    FUZZ_CHECK(SameBits(s->angle, before) || SameBits(s->angle, a));
  }

  void Scale() {
    iPoly* s = Shape();
    if (!s) return;
    const float before = s->scale;
    const float value = in_.Float();
    s->SetScale(value);
    FUZZ_CHECK(SameBits(s->scale, before) || SameBits(s->scale, value));
  }

  void Transform() {
    iPoly* s = Shape();
    if (!s) return;
    const float angleBefore = s->angle;
    const float scaleBefore = s->scale;
    const float a = in_.Float();
    const float value = in_.Float();
    s->SetTransform(a, value);
    const bool refused = SameBits(s->angle, angleBefore) && SameBits(s->scale, scaleBefore);
    const bool done = SameBits(s->angle, a) && SameBits(s->scale, value);
    FUZZ_CHECK(refused || done);
  }

  void Radius() {
    iPoly* s = Shape();
    if (!s) return;
    const float before = s->radius;
    s->CalcRadius();
    FUZZ_CHECK(s->radius >= before);
    if (ActiveVertexCount(*s) == 0) FUZZ_CHECK(SameBits(s->radius, before));
  }

  void Duplicate() {
    iPoly* source = Shape();
    Ref<iPoly>& target = Slot();
    // A removed shape is out of use: the Create inside Duplicate would hand it back as its own
    // copy.
    if (!source || source->onFreeList) return;
    Ref<iPoly> copy = source->Duplicate();
    FUZZ_CHECK(copy.get() != source);
    FUZZ_CHECK(copy->count == source->count && copy->ccount == source->ccount);
    for (int32_t k = 0; k < source->count; ++k) {
      FUZZ_CHECK(SameBits(copy->vx[k], source->vx[k]) && SameBits(copy->vy[k], source->vy[k]));
      // The flag is copied through an Int: its value may change, whether the edge exists not.
      FUZZ_CHECK((copy->visible[k] != 0.0f) == (source->visible[k] != 0.0f));
    }
    for (int32_t k = 0; k < source->ccount; ++k) {
      FUZZ_CHECK(SameBits(copy->cvx[k], source->cvx[k]) && SameBits(copy->cvy[k], source->cvy[k]));
    }
    FUZZ_CHECK(copy->vx.data() != source->vx.data() && copy->cvx.data() != source->cvx.data());
    FUZZ_CHECK(SameBits(copy->radius, source->radius) && SameBits(copy->angle, source->angle) &&
               SameBits(copy->scale, source->scale) && SameBits(copy->x, source->x) &&
               SameBits(copy->y, source->y) && copy->color == source->color);
    FUZZ_CHECK(!copy->nextFreePoly && !copy->onFreeList);
    Replace(target, std::move(copy));
  }

  // The same call on each vector path this CPU runs, from the same module-level results: the
  // same answer, point and edges, to the bit. The CPU's own path is in use again afterwards.
  static void CheckEveryLanePath(iPoly& a, iPoly& b, int32_t record, const Results& before,
                                 int32_t result, const Results& after) {
    for (shapes::LanePath path : {shapes::LanePath::SSE2, shapes::LanePath::AVX2}) {
      if (!shapes::UseLanePath(path)) continue;
      intersectX = before.x;
      intersectY = before.y;
      hitEdgeA = before.a;
      hitEdgeB = before.b;
      FUZZ_CHECK(a.Collide(b, record) == result);
      const Results again;
      FUZZ_CHECK(again.SameCrossing(after) && again.SameEdges(after));
    }
    shapes::UseLanePath(shapes::DetectedLanePath());
  }

  void Collide() {
    iPoly* a = Shape();
    iPoly* b = Shape();
    if (!a || !b) return;
    const int32_t record = in_.Byte() % 2;
    const Results before;
    const int32_t result = a->Collide(*b, record);
    const Results after;
    FUZZ_CHECK(result == 0 || result == 1);
    // The plain loop decides alike, to the bit. Its Intersect calls write the crossing point,
    // so it starts from the point as it was before Collide, and Collide's is put back after.
    intersectX = before.x;
    intersectY = before.y;
    const PlainCrossing plain = PlainCollide(*a, *b);
    FUZZ_CHECK(plain.hit == result);
    if (result == 1) {
      FUZZ_CHECK(SameBits(plain.x, after.x) && SameBits(plain.y, after.y));
      for (int k = 0; k < 4 && record != 0; ++k) {
        FUZZ_CHECK(SameBits(plain.a[k], after.a[k]) && SameBits(plain.b[k], after.b[k]));
      }
    }
    CheckEveryLanePath(*a, *b, record, before, result, after);
    intersectX = after.x;
    intersectY = after.y;
    if (result == 0) {
      FUZZ_CHECK(after.SameCrossing(before) && after.SameEdges(before));
      return;
    }
    FUZZ_CHECK(a != b);
    FUZZ_CHECK(ActiveVertexCount(*a) >= 2 && ActiveVertexCount(*b) >= 2);
    FUZZ_CHECK(a->CircleOverlap(*b) == 1.0f);
    if (record == 0) {
      FUZZ_CHECK(after.SameEdges(before));
      return;
    }
    // The recorded edges are the pair that crossed: testing them again finds the same point.
    FUZZ_CHECK(iPoly::Intersect(hitEdgeA[0], hitEdgeA[1], hitEdgeA[2], hitEdgeA[3], hitEdgeB[0],
                                hitEdgeB[1], hitEdgeB[2], hitEdgeB[3]) == 1);
    FUZZ_CHECK(Results().SameCrossing(after));
  }

  void CollideLine() {
    iPoly* s = Shape();
    if (!s) return;
    const float x1 = in_.Float(), y1 = in_.Float(), x2 = in_.Float(), y2 = in_.Float();
    const Results before;
    const int32_t result = s->CollideLine(x1, y1, x2, y2);
    FUZZ_CHECK(result == 0 || result == 1);
    const Results after;
    FUZZ_CHECK(after.SameEdges(before));
    if (result == 0) FUZZ_CHECK(after.SameCrossing(before));
    if (result == 1) FUZZ_CHECK(ActiveVertexCount(*s) >= 2);
  }

  void InsideDistance() {
    iPoly* s = Shape();
    if (!s) return;
    float v[6];
    for (float& value : v) value = in_.Float();
    const float depth = s->InsideDistance(v[0], v[1], v[2], v[3], v[4], v[5]);
    FUZZ_CHECK(depth >= 0.0f);  // and so never NaN
    if (ActiveVertexCount(*s) == 0) FUZZ_CHECK(depth == 0.0f);
  }

  double AnyDouble() {
    const uint64_t high = in_.U32();
    return std::bit_cast<double>(high << 32 | in_.U32());
  }

  void Primitives() {
    float v[9];
    for (float& value : v) value = in_.Float();

    // Degrees in [0, 360) before the rounding to float, which may give 360 itself; NaN only
    // when a difference of the coordinates is NaN.
    const float angle = iPoly::GetAngle2D(v[0], v[1], v[2], v[3]);
    if (std::isnan(v[2] - v[0]) || std::isnan(v[3] - v[1])) {
      FUZZ_CHECK(std::isnan(angle));
    } else {
      FUZZ_CHECK(angle >= 0.0f && angle <= 360.0f);
    }

    const float distance = iPoly::GetDistance2D(v[0], v[1], v[2], v[3]);
    if (std::isnan(v[0] - v[2]) || std::isnan(v[1] - v[3])) {
      FUZZ_CHECK(std::isnan(distance));
    } else {
      FUZZ_CHECK(distance >= 0.0f);
    }

    // Widened floats cannot overflow the double arithmetic: finite in, finite out.
    const double squared = iPoly::DistanceToLineSegment(v[0], v[1], v[2], v[3], v[4], v[5]);
    FUZZ_CHECK(!(squared < 0.0));
    if (std::all_of(v, v + 6, [](float value) { return std::isfinite(value); })) {
      FUZZ_CHECK(std::isfinite(squared));
    }
    const double x1 = AnyDouble();
    const double wide = iPoly::DistanceToLineSegment(x1, v[1], v[2], v[3], v[4], AnyDouble());
    FUZZ_CHECK(!(wide < 0.0));

    float w[8];
    for (float& value : w) value = in_.Float();
    const Results before;
    const int32_t crossed = iPoly::Intersect(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    FUZZ_CHECK(crossed == 0 || crossed == 1);
    if (crossed == 0) {
      FUZZ_CHECK(Results().SameCrossing(before));
    } else {
      FUZZ_CHECK(OnSpan(intersectX, w[0], w[2]) && OnSpan(intersectY, w[1], w[3]));
    }

    const float beyond = iPoly::OtherSide(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    FUZZ_CHECK(!(beyond < 0.0f));
  }

  // Every float has a zone, within the Int range with room for the neighbours on either side,
  // and the key is the two numbers in decimal.
  void Zones() {
    static constexpr int32_t SIZES[] = {zoneWidth, zoneHeight, 1, 7, 1024};
    const float coordinate = in_.Float();
    const int32_t size = SIZES[in_.Byte() % 5];
    const int32_t index = ZoneIndex(coordinate, size);
    constexpr int32_t highest = std::numeric_limits<int32_t>::max() - 1;
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min() + 1;
    FUZZ_CHECK(index >= lowest && index <= highest);
    const double quotient = static_cast<double>(coordinate) / size;
    if (std::isnan(quotient)) {
      FUZZ_CHECK(index == 0);
    } else if (std::fabs(quotient) < highest) {
      FUZZ_CHECK(index == static_cast<int32_t>(std::trunc(quotient)));
    }

    const int32_t column = static_cast<int32_t>(in_.U32());
    const int32_t row = static_cast<int32_t>(in_.U32());
    const ZoneKey key(column, row);
    FUZZ_CHECK(key.view().size() <= 23);
    FUZZ_CHECK(Narrow(key.view()) == KeyText(column, row));
  }

  // The distinct shapes of the slots, chained in slot order.
  std::vector<iPoly*> Chain() {
    std::vector<iPoly*> chain;
    for (const Ref<iPoly>& s : slots_) {
      if (s && std::find(chain.begin(), chain.end(), s.get()) == chain.end()) {
        chain.push_back(s.get());
      }
    }
    for (std::size_t k = 0; k < chain.size(); ++k) {
      chain[k]->nextiPoly = k + 1 < chain.size() ? Ref<iPoly>(chain[k + 1]) : nullptr;
    }
    return chain;
  }

  void PartitionAndPass() {
    const std::vector<iPoly*> chain = Chain();
    iPoly* head = chain.empty() ? nullptr : chain.front();
    BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
    broadPhase.Update(head);

    // Each shape is filed under the key of its zone, and each zone chain holds exactly the
    // shapes of that zone: every shape once, whatever its position.
    std::size_t filed = 0;
    std::vector<Text> keys;
    for (iPoly* p : chain) {
      FUZZ_CHECK(Narrow(p->key) ==
                 KeyText(ZoneIndex(p->x, zoneWidth), ZoneIndex(p->y, zoneHeight)));
      if (std::find(keys.begin(), keys.end(), p->key) != keys.end()) continue;
      keys.push_back(p->key);
      bool found = false;
      std::size_t length = 0;
      for (iPoly* t = ObjectCast<iPoly>(zoneTable->ValueForKey(p->key)); t;
           t = t->nextZoneiPoly.get()) {
        FUZZ_CHECK(t->key == p->key);
        FUZZ_CHECK(++length <= chain.size());
        found = found || t == p;
      }
      FUZZ_CHECK(found);
      filed += length;
    }
    FUZZ_CHECK(filed == chain.size());

    std::vector<int32_t> colors;
    for (iPoly* p : chain) colors.push_back(p->color);
    const std::vector<uint8_t> hits(broadPhase.Hits().begin(), broadPhase.Hits().end());
    FUZZ_CHECK(hits.size() == chain.size());
    for (std::size_t k = 0; k < chain.size(); ++k) {
      FUZZ_CHECK(hits[k] == 0 || hits[k] == 1);
      if (hits[k] == 1) FUZZ_CHECK(ActiveVertexCount(*chain[k]) >= 2);
    }
    // Drawn as well, with the drawing calls going nowhere: the glow lines' geometry still runs.
    DrawCrowd(head, hits);
    for (std::size_t k = 0; k < chain.size(); ++k) FUZZ_CHECK(chain[k]->color == colors[k]);
    CompareWithThePlainPass(chain, head, broadPhase);
    CompareWithEveryPair(chain, head);
  }

  // With every radius known when the table is filed, the broad phase answers zone by zone
  // whenever the zones lie close enough; either way it must find what the plain walk of all
  // nine zones finds, down to the last crossing.
  void CompareWithThePlainPass(const std::vector<iPoly*>& chain, iPoly* head,
                               BroadPhase& broadPhase) {
    for (iPoly* p : chain) {
      if (p->radius == 0.0f) p->CalcRadius();
    }
    iPoly::Partition(head);
    intersectX = intersectY = -1.0f;
    std::vector<uint8_t> expected;
    for (iPoly* s : chain) expected.push_back(tests::PlainTurnHits(*s) ? 1 : 0);
    const uint32_t expectedX = std::bit_cast<uint32_t>(intersectX);
    const uint32_t expectedY = std::bit_cast<uint32_t>(intersectY);
    intersectX = intersectY = -1.0f;
    broadPhase.Update(head);
    FUZZ_CHECK(broadPhase.Validate());
    FUZZ_CHECK(std::equal(expected.begin(), expected.end(), broadPhase.Hits().begin(),
                          broadPhase.Hits().end()));
    FUZZ_CHECK(std::bit_cast<uint32_t>(intersectX) == expectedX);
    FUZZ_CHECK(std::bit_cast<uint32_t>(intersectY) == expectedY);
  }

  // A broad phase of cells of its own finds exactly the pairs that Collide finds among all,
  // whatever the shapes' figures.
  void CompareWithEveryPair(const std::vector<iPoly*>& chain, iPoly* head) {
    BroadPhase own;
    own.Update(head);
    FUZZ_CHECK(own.Validate());
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const ShapePair& pair : own.Pairs()) found.emplace_back(pair.first, pair.second);
    std::sort(found.begin(), found.end());
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t a = 0; a < chain.size(); ++a) {
      for (uint32_t b = a + 1; b < chain.size(); ++b) {
        if (chain[a]->Collide(*chain[b], 0) != 0) expected.emplace_back(a, b);
      }
    }
    FUZZ_CHECK(found == expected);
  }

  // A shape is on the free list at most once: a second Remove must not link it to itself.
  void CheckFreeList() const {
    int length = 0;
    for (iPoly* p = firstFreePoly.get(); p; p = p->nextFreePoly.get()) {
      FUZZ_CHECK(p->onFreeList);
      FUZZ_CHECK(++length <= 64 * 2);
    }
  }

  void Finish() {
    for (Ref<iPoly>& s : slots_) {
      if (!s) continue;
      s->nextiPoly = nullptr;
      s->nextZoneiPoly = nullptr;
    }
    slots_ = {};
    firstFreePoly = nullptr;
    zoneTable = nullptr;
  }

  fuzz::ByteReader& in_;
  std::array<Ref<iPoly>, SLOTS> slots_;
};

// The glow image, so that drawing goes through the glow lines' geometry, and graphics of the
// demo's size that draw nothing.
void SetUpOnce() {
  static const bool ready = [] {
    std::string error;
    if (!demo::LoadGlowImage(&error)) fuzz::Fail(__FILE__, __LINE__, error.c_str());
    platform::HeadlessGraphics(demo::WIDTH, demo::HEIGHT);
    THashTable::Dummy();
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  const int64_t held = platform::MemoryFigure();
  fuzz::ByteReader in(data, size);
  Program(in).Run();
  // Shapes, their arrays, the zone table, its entries and the filter of its zones are all given
  // back.
  FUZZ_CHECK(platform::MemoryFigure() == held);
  return 0;
}
