#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "containers/hash_table.h"
#include "containers/hash_table_enum.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"
#include "tests/containers/allocation_counter.h"

using namespace polyglow;

namespace {

std::string Narrow(TextView text) { return std::string(text.begin(), text.end()); }

Text KeyText(int32_t column, int32_t row) { return Text(ZoneKey(column, row).view()); }

/// Links the shapes into a shape chain in the given order and returns its head.
iPoly* Chain(const std::vector<Ref<iPoly>>& shapes) {
  for (size_t n = 0; n + 1 < shapes.size(); ++n) shapes[n]->nextiPoly = shapes[n + 1];
  if (!shapes.empty()) shapes.back()->nextiPoly = nullptr;
  return shapes.empty() ? nullptr : shapes.front().get();
}

std::vector<iPoly*> ZoneChain(TextView key) {
  std::vector<iPoly*> chain;
  for (iPoly* p = ObjectCast<iPoly>(zoneTable->ValueForKey(key)); p; p = p->nextZoneiPoly.get()) {
    chain.push_back(p);
  }
  return chain;
}

std::vector<Text> TableKeys() {
  std::vector<Text> keys;
  for (Ref<THashTableEnum> walk = zoneTable->Keys(); walk->HasNext();) {
    keys.push_back(ObjectCast<TText>(walk->NextObject().get())->text);
  }
  return keys;
}

TEST(ZoneKey, WritesColumnColonRowInDecimal) {
  struct Case {
    int32_t column, row;
    const char* key;
  };
  const Case cases[] = {
      {0, 0, "0:0"},
      {25, 18, "25:18"},
      {-1, 0, "-1:0"},
      {3, -2, "3:-2"},
      {100, 7, "100:7"},
      {999, -100, "999:-100"},
      {-99, 1000000000, "-99:1000000000"},
      {-10, -10, "-10:-10"},
      // Around the end of the table of small numbers, and just past it.
      {998, 999, "998:999"},
      {1000, -999, "1000:-999"},
      {-1000, 1001, "-1000:1001"},
      {123456, 0, "123456:0"},
      // The neighbours of the clamped columns reach the ends of the Int range.
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
       "-2147483648:2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(Narrow(ZoneKey(c.column, c.row).view()), c.key);
}

// The hash of a key taken from its column part's tabled hash and its row is the hash of the
// whole key text, inside the table, at both of its ends and past them.
TEST(ZoneKey, HashFromTheColumnPartAndTheRowIsTheHashOfTheKey) {
  std::vector<int32_t> columns = {std::numeric_limits<int32_t>::min() + 1,
                                  std::numeric_limits<int32_t>::max() - 1, -100000, 100000};
  for (int32_t column = -1200; column <= 1200; ++column) columns.push_back(column);
  const int32_t rows[] = {0, 7, 12, 999, 1000, 123456, -1, -42, -1000, -2147483647};
  for (int32_t column : columns) {
    const Text columnPart = KeyText(column, 0).substr(0, KeyText(column, 0).find(u':') + 1);
    ASSERT_EQ(ZoneColumnPartHash(column), THashTable::Hash(columnPart)) << column;
    for (int32_t row : rows) {
      EXPECT_EQ(ZoneHashOnRow(ZoneColumnPartHash(column), ZoneNumber(row)),
                THashTable::Hash(KeyText(column, row)))
          << column << ":" << row;
    }
  }
}

// A key built from its column part, with each of several rows set in turn, is the key built in
// one piece: the collision pass builds its nine keys that way.
TEST(ZoneKey, RowsSetOnAColumnPartGiveTheWholeKeys) {
  const int32_t numbers[] = {0,
                             1,
                             9,
                             10,
                             99,
                             100,
                             999,
                             1000,
                             9999,
                             -1,
                             -9,
                             -10,
                             -999,
                             -1000,
                             std::numeric_limits<int32_t>::max(),
                             std::numeric_limits<int32_t>::min()};
  for (int32_t column : numbers) {
    ZoneKey key{ZoneNumber(column)};
    EXPECT_EQ(Narrow(key.columnPart()), std::to_string(column) + ":");
    for (int32_t row : numbers) {
      key.SetRow(ZoneNumber(row));
      EXPECT_EQ(Narrow(key.view()), std::to_string(column) + ":" + std::to_string(row));
      EXPECT_EQ(Narrow(ZoneNumber(row).view()), std::to_string(row));
    }
  }
}

// A key packed in registers matches a stored key exactly when the texts are equal: against
// every key of a table of small numbers, and against texts of other lengths, the empty one
// and longer ones included. Its hash is the hash of its text, and so is ZoneKeyHash's for
// numbers of any size.
TEST(ZoneKey, PackedKeysMatchExactlyTheEqualTexts) {
  const int32_t numbers[] = {0, 1, 9, 10, 42, 99, 100, 999, -1, -9, -10, -99};
  std::vector<Text> stored = {u"",         u"0",       u"0:",      u"0:00",     u"00:0", u"0:0:",
                              u"10:10:10", u"999:999", u"-99:-99", u"-99:9990", u"a:b"};
  for (int32_t column : numbers) {
    for (int32_t row : numbers) stored.push_back(KeyText(column, row));
  }
  for (int32_t column : numbers) {
    for (int32_t row : numbers) {
      ASSERT_TRUE(PacksInZoneKeys(column) && PacksInZoneKeys(row));
      const PackedZoneKey key(PackNumber(column), PackNumber(row));
      const Text text = KeyText(column, row);
      // Written over a text of another length, in place or not.
      for (Text written : {Text(), Text(u"-99:-99"), Text(u"a much longer text than a key")}) {
        key.AssignTo(written);
        EXPECT_EQ(written, text);
      }
      EXPECT_EQ(PackNumber(column).columnPartHash, ZoneColumnPartHash(column));
      for (const Text& other : stored) {
        EXPECT_EQ(key.SameAs(other), other == text) << Narrow(text) << " against " << Narrow(other);
      }
      EXPECT_EQ(ZoneKeyHash(column, row), THashTable::Hash(text));
    }
  }
  for (int32_t row : {-100, 1000, -2147483647, 2147483647}) {
    EXPECT_FALSE(PacksInZoneKeys(row));
    EXPECT_EQ(ZoneKeyHash(7, row), THashTable::Hash(KeyText(7, row)));
    EXPECT_EQ(ZoneKeyHash(row, 7), THashTable::Hash(KeyText(row, 7)));
  }
}

TEST(ZoneIndex, TruncatesTowardZeroAndIsDefinedForEveryFloat) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr int32_t highest = std::numeric_limits<int32_t>::max() - 1;
  constexpr int32_t lowest = std::numeric_limits<int32_t>::min() + 1;
  struct Case {
    float coordinate;
    int32_t index;
  };
  const Case cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {39.9f, 0},
      {40.0f, 1},
      {std::nextafter(40.0f, 0.0f), 0},
      {-10.0f, 0},
      {std::nextafter(-40.0f, 0.0f), 0},
      {-40.0f, -1},
      {-79.9f, -1},
      {-80.0f, -2},
      {1023.0f, 25},
      {767.0f, 19},
      {4.0e10f, 1000000000},
      {std::numeric_limits<float>::denorm_min(), 0},
      {std::nanf(""), 0},
      {-std::nanf(""), 0},
      {inf, highest},
      {-inf, lowest},
      {std::numeric_limits<float>::max(), highest},
      {-std::numeric_limits<float>::max(), lowest},
      // 2^31 * 40: the quotient is one past the Int range.
      {85899345920.0f, highest},
      {-85899345920.0f, lowest},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoneIndex(c.coordinate, zoneWidth), c.index) << c.coordinate;
  }
}

// The quotient by the zone size of 40 is a product with the double nearest 1/40: for every one
// of the 2^32 floats its truncation is the division's, and so are the comparisons Partition
// makes to tell the zones whose keys pack.
TEST(ZoneIndex, TheProductForFortyTruncatesAsTheDivisionForEveryFloat) {
  const auto byDivision = [](float coordinate) {
    const double quotient = static_cast<double>(coordinate) / 40.0;
    if (quotient != quotient) return 0;
    if (quotient >= std::numeric_limits<int32_t>::max() - 1) {
      return std::numeric_limits<int32_t>::max() - 1;
    }
    if (quotient <= std::numeric_limits<int32_t>::min() + 1) {
      return std::numeric_limits<int32_t>::min() + 1;
    }
    return static_cast<int32_t>(quotient);
  };
  const auto packs = [](double quotient) {
    return quotient > LOWEST_PACKED - 1 && quotient < HIGHEST_PACKED + 1;
  };
  const uint64_t workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<uint64_t> mismatches(workers, 0);
  std::vector<std::thread> threads;
  for (uint64_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (uint64_t n = w; n < (uint64_t{1} << 32); n += workers) {
        const float coordinate = std::bit_cast<float>(static_cast<uint32_t>(n));
        const bool same =
            ZoneIndex(coordinate, 40) == byDivision(coordinate) &&
            packs(ZoneQuotient(coordinate, 40)) == packs(static_cast<double>(coordinate) / 40.0);
        if (!same) ++mismatches[w];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (uint64_t count : mismatches) EXPECT_EQ(count, 0u);
}

class PartitionTest : public ::testing::Test {
 protected:
  void SetUp() override { zoneTable = MakeRef<THashTable>(); }
  // A zone chain links a shape to one before it in the shape chain, so the two chains form
  // cycles of counted links: every shape a test made is unlinked here, or none would be freed.
  void TearDown() override {
    zoneTable = nullptr;
    for (Ref<iPoly>& shape : made_) {
      shape->nextiPoly = nullptr;
      shape->nextZoneiPoly = nullptr;
    }
  }

  Ref<iPoly> ShapeAt(float x, float y) {
    Ref<iPoly> shape = iPoly::Create(0, 0);
    shape->x = x;
    shape->y = y;
    made_.push_back(shape);
    return shape;
  }

 private:
  std::vector<Ref<iPoly>> made_;
};

TEST_F(PartitionTest, FilesEachShapeUnderTheKeyOfItsZone) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y;
    const char* key;
  };
  const Case cases[] = {
      {0, 0, "0:0"},
      {39.9f, 40, "0:1"},
      {40, 39.9f, "1:0"},
      {1023, 767, "25:19"},
      {-10, 5, "0:0"},
      {-40, 0, "-1:0"},
      {std::nanf(""), 100, "0:2"},
      {inf, -inf, "2147483646:-2147483647"},
      {-1e30f, 1e30f, "-2147483647:2147483646"},
      // Either side of the zones whose keys are compared and written as two words.
      {-3999.9f, 39999.99f, "-99:999"},
      {-4000, 40000, "-100:1000"},
      {39999.99f, -3999.9f, "999:-99"},
      {40000, -4000, "1000:-100"},
      {-3999.9f, -3999.9f, "-99:-99"},
      {-4000, 10, "-100:0"},
      {10, 40000, "0:1000"},
  };
  for (const Case& c : cases) {
    Ref<iPoly> shape = ShapeAt(c.x, c.y);
    shape->key = u"stale";
    iPoly::Partition(shape.get());
    EXPECT_EQ(Narrow(shape->key), c.key);
    EXPECT_EQ(TableKeys(), std::vector<Text>{shape->key});
    EXPECT_EQ(ZoneChain(shape->key), std::vector<iPoly*>{shape.get()});
  }
}

// What the filing says of the crowd it filed: whether every radius was known; and whether the
// broad phase answers zone by zone from it (a grid not much larger than the crowd), with what
// it built accepted by the full check either way.
TEST_F(PartitionTest, TheFilingTellsWhenTheZoneOrderedLayoutAnswers) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<std::array<float, 3>> shapes;  // x, y, radius
    bool radiiKnown, zoneOrdered;
  };
  const Case cases[] = {
      {"a small crowd", {{10, 10, 15}, {30, 50, 15}, {-30, -30, 3}}, true, true},
      {"no shapes", {}, true, true},
      {"one radius still 0", {{10, 10, 15}, {30, 50, 0}}, false, true},
      {"a radius of -0", {{10, 10, -0.0f}}, false, true},
      {"NaN and infinite radii", {{10, 10, nan}, {50, 10, inf}, {90, 10, -2}}, true, true},
      {"at both ends of the packed keys", {{-3999, 10, 15}, {39999, 39999, 15}}, true, false},
      {"a zone whose key does not pack", {{10, 10, 15}, {40000, 10, 15}}, true, true},
      {"a NaN coordinate", {{10, 10, 15}, {nan, 10, 15}}, true, true},
      {"an infinite coordinate", {{10, 10, 15}, {-inf, 10, 15}}, true, false},
      {"a sparse crowd", {{0, 0, 15}, {20000, 20000, 15}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Ref<iPoly>> shapes;
    for (const auto& [x, y, radius] : c.shapes) {
      shapes.push_back(ShapeAt(x, y));
      shapes.back()->radius = radius;
    }
    ZoneFiling filing;
    iPoly* const head = Chain(shapes);
    iPoly::Partition(head, &filing);
    EXPECT_EQ(filing.chain.size(), shapes.size());
    EXPECT_EQ(filing.someRadiusUnknown, !c.radiiKnown);
    BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
    broadPhase.Update(head);
    EXPECT_EQ(broadPhase.Shapes().size(), shapes.size());
    EXPECT_EQ(broadPhase.ZoneOrdered(), c.zoneOrdered);
    EXPECT_TRUE(broadPhase.Validate());
  }
}

// Frame after frame, as the crowd grows, shrinks and moves, the broad phase holds every shape
// once, in its own zone's cell, in chain order, and the full check accepts it; a partition
// behind its back leaves it describing a table that has changed since.
TEST_F(PartitionTest, TheBroadPhaseLaysOutEveryShapeInItsZoneFrameAfterFrame) {
  std::mt19937 random(11);
  BroadPhase broadPhase(BroadPhase::OVER_ZONE_TABLE);
  for (const int crowd : {0, 1, 301, 40000, 40000, 301, 301, 5}) {
    SCOPED_TRACE(crowd);
    const float width = 1024.0f * std::sqrt(std::max(crowd, 1) / 301.0f);
    std::uniform_real_distribution<float> across(-80.0f, width), down(-80.0f, width * 0.75f);
    std::vector<Ref<iPoly>> shapes;
    for (int n = 0; n < crowd; ++n) {
      shapes.push_back(ShapeAt(across(random), down(random)));
      shapes.back()->radius = 15.1f;
    }
    iPoly* const head = Chain(shapes);
    broadPhase.Update(head);
    ASSERT_TRUE(broadPhase.ZoneOrdered());
    ASSERT_TRUE(broadPhase.Validate());
    ASSERT_EQ(broadPhase.Shapes().size(), shapes.size());
    for (uint32_t k = 0; k < shapes.size(); ++k) {
      ASSERT_EQ(broadPhase.Shapes()[k].shape, shapes[k].get());
    }
  }
  iPoly::Partition(broadPhase.Shapes().front().shape);
  EXPECT_FALSE(broadPhase.Validate());
}

TEST_F(PartitionTest, ShapesOfOneZoneChainInReverseShapeChainOrder) {
  const std::vector<Ref<iPoly>> shapes = {ShapeAt(5, 5), ShapeAt(-20, 30), ShapeAt(39, 0)};
  Ref<iPoly> elsewhere = ShapeAt(500, 500);
  // A stale link from an earlier frame must not survive.
  shapes[0]->nextZoneiPoly = elsewhere;
  iPoly::Partition(Chain(shapes));
  EXPECT_EQ(ZoneChain(u"0:0"),
            (std::vector<iPoly*>{shapes[2].get(), shapes[1].get(), shapes[0].get()}));
  EXPECT_EQ(shapes[0]->nextZoneiPoly, nullptr);
  EXPECT_EQ(zoneTable->count(), 1);
  EXPECT_EQ(iPoly::Partition(Chain(shapes)), 0);
  EXPECT_EQ(ZoneChain(u"0:0").size(), 3u);
}

TEST_F(PartitionTest, NullHeadLeavesAnEmptyTable) {
  Ref<iPoly> shape = ShapeAt(0, 0);
  iPoly::Partition(shape.get());
  iPoly::Partition(nullptr);
  EXPECT_TRUE(zoneTable->IsEmpty());
  EXPECT_EQ(zoneTable->count(), 0);
  EXPECT_EQ(zoneTable->ValueForKey(u"0:0"), nullptr);
  // The table no longer holds the shape: only the test and the fixture do.
  EXPECT_EQ(shape->RefCount(), 2);
}

TEST_F(PartitionTest, MakesTheZoneTableWhenNobodyHas) {
  zoneTable = nullptr;
  Ref<iPoly> shape = ShapeAt(45, 85);
  iPoly::Partition(shape.get());
  ASSERT_NE(zoneTable, nullptr);
  EXPECT_EQ(ZoneChain(u"1:2"), std::vector<iPoly*>{shape.get()});
}

TEST_F(PartitionTest, ShapesOutsideTheChainKeepTheirZoneFields) {
  Ref<iPoly> inChain = ShapeAt(0, 0);
  Ref<iPoly> outside = ShapeAt(300, 300);
  outside->key = u"7:7";
  outside->nextZoneiPoly = inChain;
  iPoly::Partition(inChain.get());
  EXPECT_EQ(outside->key, u"7:7");
  EXPECT_EQ(outside->nextZoneiPoly, inChain);
  EXPECT_EQ(zoneTable->ValueForKey(u"7:7"), nullptr);
}

// One shape moving through zones whose keys are 3, 7 and more units long, its key and the
// table's entry for it (made every frame in the place of the last frame's) rewritten each
// time: each key must be written whole, whatever the length of the key it replaces.
TEST_F(PartitionTest, KeysOfEveryLengthReplaceOneAnotherFrameAfterFrame) {
  struct Step {
    float x, y;
    const char* key;
  };
  const Step steps[] = {
      {1e30f, 1e30f, "2147483646:2147483646"},
      {0, 0, "0:0"},
      {-3999.9f, 39999.99f, "-99:999"},
      {-4000, 39999.99f, "-100:999"},
      {1023, 767, "25:19"},
      {-1e30f, -1e30f, "-2147483647:-2147483647"},
      {-3999.9f, -3999.9f, "-99:-99"},
      {45, 85, "1:2"},
      {45, 85, "1:2"},
  };
  Ref<iPoly> shape = ShapeAt(0, 0);
  Ref<iPoly> neighbour = ShapeAt(500, 500);
  shape->nextiPoly = neighbour;
  for (const Step& step : steps) {
    shape->SetPosition(step.x, step.y);
    iPoly::Partition(shape.get());
    EXPECT_EQ(Narrow(shape->key), step.key);
    EXPECT_EQ(ZoneChain(shape->key), std::vector<iPoly*>{shape.get()}) << step.key;
    EXPECT_EQ(ZoneChain(u"12:12"), std::vector<iPoly*>{neighbour.get()}) << step.key;
    std::vector<Text> keys = TableKeys();
    std::sort(keys.begin(), keys.end());
    std::vector<Text> expected = {shape->key, u"12:12"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected) << step.key;
  }
}

// A crowd like the demo's, over several frames of movement: after each partition the table
// holds exactly the occupied zones, and each zone's chain holds exactly its shapes, in reverse
// shape-chain order.
TEST_F(PartitionTest, TableHoldsExactlyTheOccupiedZonesFrameAfterFrame) {
  std::mt19937 random(301);
  std::uniform_real_distribution<float> across(0.0f, 1024.0f), down(0.0f, 768.0f);
  std::vector<Ref<iPoly>> shapes;
  for (int n = 0; n < 301; ++n) {
    shapes.push_back(ShapeAt(0, 0));
    shapes.back()->SetPosition(across(random), down(random));
  }
  iPoly* head = Chain(shapes);
  for (int frame = 0; frame < 5; ++frame) {
    if (frame == 4) {
      // Everyone into two zones: the zones left behind must be gone.
      for (int n = 0; n < 301; ++n) shapes[n]->SetPosition(n % 2 ? 10.0f : 50.0f, 10.0f);
    }
    iPoly::Partition(head);
    std::map<Text, std::vector<iPoly*>> expected;
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
      iPoly* p = it->get();
      const Text key = KeyText(static_cast<int32_t>(std::trunc(p->x / 40.0)),
                               static_cast<int32_t>(std::trunc(p->y / 40.0)));
      EXPECT_EQ(p->key, key);
      expected[key].push_back(p);
    }
    std::vector<Text> keys = TableKeys();
    ASSERT_EQ(keys.size(), expected.size());
    ASSERT_EQ(zoneTable->count() - zoneTable->dummies(), static_cast<int32_t>(expected.size()));
    for (const Text& key : keys) {
      ASSERT_TRUE(expected.count(key)) << Narrow(key);
      EXPECT_EQ(ZoneChain(key), expected[key]) << Narrow(key);
    }
    for (Ref<iPoly>& shape : shapes) {
      shape->SetPosition(std::fmod(shape->x + 37.0f, 1024.0f), std::fmod(shape->y + 23.0f, 768.0f));
    }
  }
  EXPECT_EQ(zoneTable->count(), 2);
}

// Once the table's entries, slot arrays and the filing are warm, a frame's partition allocates
// nothing, though the table still goes back to its first size and grows again.
TEST_F(PartitionTest, SteadyFramesAllocateNothing) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> across(0.0f, 1024.0f), down(0.0f, 768.0f);
  std::vector<Ref<iPoly>> shapes;
  for (int n = 0; n < 301; ++n) shapes.push_back(ShapeAt(across(random), down(random)));
  iPoly* head = Chain(shapes);
  ZoneFiling filing;
  iPoly::Partition(head, &filing);
  iPoly::Partition(head, &filing);
  for (int frame = 0; frame < 3; ++frame) {
    const int64_t before = table_test::Allocations();
    iPoly::Partition(head, &filing);
    EXPECT_EQ(table_test::Allocations() - before, 0);
    EXPECT_GT(zoneTable->last(), 255) << "the crowd should fill more than 127 zones";
  }
}

TEST_F(PartitionTest, EntriesHeldOutsideSurviveTheNextPartitionUnchanged) {
  Ref<iPoly> shape = ShapeAt(0, 0);
  iPoly::Partition(shape.get());
  Ref<Object> held = zoneTable->ObjectEnumerator()->NextObject();
  TEntry* entry = ObjectCast<TEntry>(held.get());
  ASSERT_NE(entry, nullptr);
  for (int frame = 0; frame < 3; ++frame) {
    iPoly::Partition(shape.get());
    EXPECT_EQ(entry->_key, u"0:0");
    EXPECT_EQ(entry->_value.get(), shape.get());
    EXPECT_NE(zoneTable->slots()[zoneTable->_FindIndex(u"0:0")].get(), entry);
  }
}

// A crowd whose table outgrows the caches, so that Partition fetches ahead, and whose shapes
// lie on both sides of the zones whose keys pack: every shape filed under its own key, every
// zone chain in reverse shape-chain order, as for a small crowd.
TEST_F(PartitionTest, ALargeTableFilesLikeASmallOne) {
  std::mt19937 random(70000);
  std::uniform_real_distribution<float> across(-5000.0f, 45000.0f), down(-4000.0f, 9000.0f);
  std::vector<Ref<iPoly>> shapes;
  for (int n = 0; n < 70000; ++n) {
    shapes.push_back(ShapeAt(0, 0));
    shapes.back()->SetPosition(across(random), down(random));
  }
  iPoly::Partition(Chain(shapes));
  for (int frame = 0; frame < 2; ++frame) {
    for (Ref<iPoly>& shape : shapes) shape->SetPosition(shape->x + 13.0f, shape->y - 7.0f);
    iPoly::Partition(shapes.front().get());
    ASSERT_GE(zoneTable->last() + 1, 1 << 16);
    std::map<Text, std::vector<iPoly*>> expected;
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
      iPoly* p = it->get();
      const Text key = KeyText(ZoneIndex(p->x, zoneWidth), ZoneIndex(p->y, zoneHeight));
      ASSERT_EQ(p->key, key);
      expected[key].push_back(p);
    }
    ASSERT_EQ(zoneTable->count(), static_cast<int32_t>(expected.size()));
    for (const auto& [key, chain] : expected) ASSERT_EQ(ZoneChain(key), chain) << Narrow(key);
  }
}

}  // namespace
