// Partition with a filing record, over frames: it builds on the filing it made the frame before,
// on one thread or several, and must leave exactly what the filing in chain order leaves. Two twin
// crowds, one filed each way into a table of its own, go through the same frames: shapes drifting,
// jumping and wrapping, joining and leaving the chain and changing places in it, some at
// coordinates whose zone keys do not pack, a stopped filing, and changes made between frames to the
// table, to its entries and to the shapes' links and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "containers/hash_table.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

using namespace polyglow;

namespace {

// What a filing leaves, told by chain places: slot by slot the key and the zone chain; every
// shape's key and link; and the entry held outside, if any.
struct Filed {
  int32_t last = 0;
  int32_t count = 0;
  std::vector<Text> keys;
  std::vector<std::vector<int64_t>> zoneChains;
  std::vector<Text> shapeKeys;
  std::vector<int64_t> links;
  Text heldKey;
  int64_t heldValue = -1;
  bool heldInTable = false;

  bool operator==(const Filed&) const = default;
};

Filed Observe(iPoly* head, const THashTable& table, const TEntry* held) {
  Filed out;
  std::map<const Object*, int64_t> placeOf;
  int64_t place = 0;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) placeOf[s] = place++;
  const auto placeOfShape = [&placeOf](const Object* shape) -> int64_t {
    if (shape == nullptr) return -1;
    const auto found = placeOf.find(shape);
    return found == placeOf.end() ? -2 : found->second;
  };
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    out.shapeKeys.push_back(s->key);
    out.links.push_back(placeOfShape(s->nextZoneiPoly.get()));
  }
  out.last = table.last();
  out.count = table.count();
  for (const Ref<TEntry>& slot : table.slots()) {
    const bool live = THashTable::IsLive(slot.get());
    out.keys.push_back(live ? slot->_key : Text(slot ? u"(dummy)" : u""));
    std::vector<int64_t>& chain = out.zoneChains.emplace_back();
    if (!live) continue;
    for (const iPoly* t = ObjectCast<iPoly>(slot->_value.get());
         t && chain.size() <= placeOf.size(); t = t->nextZoneiPoly.get()) {
      chain.push_back(placeOfShape(t));
    }
  }
  if (held != nullptr) {
    out.heldKey = held->_key;
    out.heldValue = placeOfShape(held->_value.get());
    for (const Ref<TEntry>& slot : table.slots()) out.heldInTable |= slot.get() == held;
  }
  return out;
}

// The demo's square, closed by a fifth vertex.
Ref<iPoly> Square() {
  Ref<iPoly> square = iPoly::Create(0, 0);
  for (const auto& [x, y] : {std::pair{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}}) {
    square->AddVertex(static_cast<float>(x), static_cast<float>(y), 1, -1);
  }
  return square;
}

int stopAsked = 0;
bool StopAtOnce() {
  ++stopAsked;
  return true;
}

// One of the twins: its chain and its table.
struct Twin {
  Ref<iPoly> head;
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<TEntry> held;

  std::vector<iPoly*> Shapes() const {
    std::vector<iPoly*> shapes;
    for (iPoly* s = head.get(); s; s = s->nextiPoly.get()) shapes.push_back(s);
    return shapes;
  }
  // The entry in the first live slot from `slot` on.
  TEntry* LiveFrom(size_t slot) const {
    for (size_t k = slot; k < table->slots().size(); ++k) {
      if (THashTable::IsLive(table->slots()[k].get())) return table->slots()[k].get();
    }
    return nullptr;
  }
  void CutLinks() {
    for (iPoly* s : Shapes()) s->nextZoneiPoly = nullptr;
    held = nullptr;
    table->Clear();
  }
};

TEST(ZoneFiling, FromTheLastFilingLeavesWhatTheFilingInChainOrderLeaves) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A crowd below every threshold; one at the refiling's, which shapes leaving and joining take
  // below it and back, so that each way of filing builds on the other's; one large enough to be
  // stopped and spread over threads, and one as large along a band wider than 40,000 pixels,
  // whose zone keys do not all pack.
  struct Crowd {
    int shapes;
    float width, height;
  };
  ThreadPool pool(4);
  const Crowd crowds[] = {{300, 1024, 768},
                          {static_cast<int>(tuning::REFILED_SHAPES), 3800, 2800},
                          {tuning::THREADED_SHAPES + 1000, 5700, 4300},
                          {tuning::THREADED_SHAPES + 1000, 48000, 800}};
  for (const auto& [shapes, width, height] : crowds) {
    SCOPED_TRACE(std::to_string(shapes) + " shapes");
    std::mt19937 random(shapes);
    std::uniform_real_distribution<float> across(-60.0f, width), down(-60.0f, height);
    std::uniform_real_distribution<float> drift(-3.0f, 3.0f), chance(0.0f, 1.0f);
    const Ref<iPoly> prototype = Square();
    Twin refiled, plain;
    for (int n = 0; n < shapes; ++n) {
      const float x = across(random), y = down(random);
      for (Twin* twin : {&refiled, &plain}) {
        Ref<iPoly> s = prototype->Duplicate();
        s->SetPosition(x, y);
        s->nextiPoly = twin->head;
        twin->head = s;
      }
    }
    ZoneFiling filing;
    // The shapes that left the chain at frame 3: the filing lets go of them as the table does.
    Ref<iPoly> leftRefiled, leftPlain;
    for (int frame = 0; frame < 24; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      std::vector<iPoly*> a = refiled.Shapes(), b = plain.Shapes();
      ASSERT_EQ(a.size(), b.size());
      // The same motion for both: a drift, now and then a jump, a wrap at the edges.
      for (size_t k = 0; k < a.size(); ++k) {
        float x = a[k]->x, y = a[k]->y;
        if (!std::isfinite(x) || std::fabs(x) > 2 * width) x = 100.0f;
        if (!std::isfinite(y) || std::fabs(y) > 2 * height) y = 100.0f;
        if (chance(random) < 0.01f) {
          x = across(random);
          y = down(random);
        }
        x += drift(random);
        y += drift(random);
        if (x > width) x -= width + 60.0f;
        if (y > height) y -= height + 60.0f;
        a[k]->SetPosition(x, y);
        b[k]->SetPosition(x, y);
      }
      bool (*stop)() = nullptr;
      switch (frame) {
        case 3:  // A shape leaves the chain, from its middle, having moved to another zone.
          leftRefiled = Ref<iPoly>(a[a.size() / 2]);
          leftPlain = Ref<iPoly>(b[b.size() / 2]);
          for (iPoly* left : {leftRefiled.get(), leftPlain.get()}) {
            left->SetPosition(left->x + 100.0f, left->y);
          }
          for (std::vector<iPoly*>* chain : {&a, &b}) {
            (*chain)[a.size() / 2 - 1]->nextiPoly = (*chain)[a.size() / 2]->nextiPoly;
          }
          break;
        case 4:  // One joins at its head, where another left it.
          for (Twin* twin : {&refiled, &plain}) {
            Ref<iPoly> s = prototype->Duplicate();
            s->SetPosition(width / 2, height / 2);
            s->nextiPoly = twin->head;
            twin->head = s;
          }
          break;
        case 6:  // Zones whose keys do not pack, and the ones that do again the frame after.
          a[5]->SetPosition(nan, 10);
          b[5]->SetPosition(nan, 10);
          a[9]->SetPosition(3e9f, -4e9f);
          b[9]->SetPosition(3e9f, -4e9f);
          break;
        case 7:  // A zone far from the others: too sparse a grid of zones to refile from.
          a[13]->SetPosition(39000, 29000);
          b[13]->SetPosition(39000, 29000);
          break;
        case 9:  // The table changed by a caller: a key added, a zone's taken out.
          for (Twin* twin : {&refiled, &plain}) {
            twin->table->Insert(u"caller", nullptr);
            const Text zone = twin->LiveFrom(0)->_key;
            twin->table->Remove(zone);
          }
          break;
        case 11:  // An entry held outside across the filing.
          refiled.held = Ref<TEntry>(refiled.LiveFrom(0));
          plain.held = Ref<TEntry>(plain.LiveFrom(0));
          break;
        case 13:  // Links and keys of shapes, and an entry's key, written by a caller.
          for (std::vector<iPoly*>* chain : {&a, &b}) {
            (*chain)[7]->nextZoneiPoly = nullptr;
            (*chain)[8]->nextZoneiPoly = Ref<iPoly>((*chain)[2]);
            (*chain)[11]->key = u"9:9";
          }
          for (Twin* twin : {&refiled, &plain}) {
            twin->LiveFrom(3)->_key = u"meddled";
            // And a zone whose key does not pack (a column of four digits), where there is one.
            for (const Ref<TEntry>& slot : twin->table->slots()) {
              if (!THashTable::IsLive(slot.get())) continue;
              if (slot->_key.find(u':') != 4 || slot->_key[0] == u'-') continue;
              slot->_key = u"meddled too";
              break;
            }
          }
          break;
        case 16:  // A filing stopped at its first asking, where a crowd is large enough to be.
          stop = StopAtOnce;
          break;
        case 18:  // The chain's last ten shapes leave it.
          for (std::vector<iPoly*>* chain : {&a, &b}) (*chain)[a.size() - 11]->nextiPoly = nullptr;
          break;
        case 19:  // One joins at its tail.
          for (std::vector<iPoly*>* chain : {&a, &b}) {
            chain->back()->nextiPoly = prototype->Duplicate();
            chain->back()->nextiPoly->SetPosition(width / 3, height / 3);
          }
          break;
        case 20:  // Two neighbours in the chain change places.
          for (std::vector<iPoly*>* chain : {&a, &b}) {
            const size_t k = a.size() / 3;
            Ref<iPoly> first((*chain)[k]), second((*chain)[k + 1]);
            (*chain)[k - 1]->nextiPoly = second;
            first->nextiPoly = second->nextiPoly;
            second->nextiPoly = first;
          }
          break;
        default:
          break;
      }
      const int before = stopAsked;
      zoneTable = refiled.table;
      // Every other frame on threads, so that each way builds on the other's filing.
      frameTasks = frame % 2 == 1 ? &pool : nullptr;
      iPoly::Partition(refiled.head.get(), &filing, stop);
      frameTasks = nullptr;
      const int askedRefiling = stopAsked - before;
      zoneTable = plain.table;
      iPoly::Partition(plain.head.get(), nullptr, stop);
      EXPECT_EQ(stopAsked - before - askedRefiling, askedRefiling);
      EXPECT_EQ(filing.stopped, askedRefiling > 0);
      ASSERT_EQ(Observe(refiled.head.get(), *refiled.table, refiled.held.get()),
                Observe(plain.head.get(), *plain.table, plain.held.get()));
      if (leftRefiled) {
        EXPECT_EQ(leftRefiled->RefCount(), leftPlain->RefCount());
        EXPECT_EQ(leftRefiled->key, leftPlain->key);
      }
      // The record notes every shape filed, in chain order, under its zone.
      const std::vector<iPoly*> filed = refiled.Shapes();
      ASSERT_LE(filing.chain.size(), filed.size());
      for (size_t k = 0; k < filing.chain.size(); ++k) {
        ASSERT_EQ(filing.chain[k].shape, filed[k]);
        EXPECT_EQ(filing.chain[k].column, ZoneIndex(filed[k]->x, zoneWidth));
        EXPECT_EQ(filing.chain[k].row, ZoneIndex(filed[k]->y, zoneHeight));
      }
      if (!filing.stopped) {
        EXPECT_EQ(filing.chain.size(), filed.size());
      }
    }
    zoneTable = nullptr;
    refiled.CutLinks();
    plain.CutLinks();
  }
}

}  // namespace
