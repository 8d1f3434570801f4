#include "containers/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "containers/hash_table_enum.h"
#include "containers/task_pool.h"
#include "table_test_support.h"

using namespace polyglow;

using table_test::KeyStartingAt;
using table_test::ProbeSequence;
using table_test::SlotOf;
using table_test::Tag;
using table_test::U;

namespace {

struct Fields {
  int32_t last, count, dummies;
  size_t slots;
  bool operator==(const Fields&) const = default;
};

Fields FieldsOf(const THashTable& table) {
  return {table.last(), table.count(), table.dummies(), table.slots().size()};
}

TEST(HashTableHash, MultipliesThenXorsEachCodeUnit) {
  struct Case {
    Text key;
    uint32_t hash;
  };
  const std::vector<Case> cases = {
      {u"", 0u},
      {u"abc", 3841793824u},
      // Code units, not bytes: U+00E9 is one unit, not the two bytes of its UTF-8 form.
      {u"\u00e9", 0xE9u},
      // Units above 0x7FFF and products past 2^32 both wrap in 32 bits.
      {u"\uffff\uffff", static_cast<uint32_t>(0xFFFFull * 108301u) ^ 0xFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(THashTable::Hash(c.key), c.hash) << std::string(c.key.begin(), c.key.end());
    EXPECT_EQ(table_test::ReferenceHash(c.key), c.hash);
  }
}

TEST(HashTableProbe, ReferenceSequencesOfTheTwoExampleKeys) {
  EXPECT_EQ(ProbeSequence(u"abc", 256, 7), (std::vector<uint32_t>{32, 154, 74, 109, 113, 168, 76}));
  EXPECT_EQ(ProbeSequence(u"", 256, 7), (std::vector<uint32_t>{0, 1, 6, 31, 156, 13, 66}));
}

// Blocks the first n slots of a key's sequence with keys that start there, then inserts the
// key: it must land in the (n+1)-th slot of the sequence, found, and not disturb the blockers.
TEST(HashTableProbe, KeyFollowsItsSequencePastOccupiedSlots) {
  for (const Text& key : {Text(u"abc"), Text()}) {
    const std::vector<uint32_t> sequence = ProbeSequence(key, 256, 7);
    for (int blocked = 0; blocked < 7; ++blocked) {
      Ref<THashTable> table = MakeRef<THashTable>();
      std::vector<Text> blockers;
      for (int b = 0; b < blocked; ++b) {
        blockers.push_back(KeyStartingAt(sequence[b], 256, blockers));
        table->Insert(blockers.back(), MakeRef<Tag>(b));
        ASSERT_EQ(SlotOf(*table, blockers.back()), static_cast<int>(sequence[b]));
      }
      EXPECT_EQ(table->_FindIndex(key), static_cast<int32_t>(sequence[blocked]));
      table->Insert(key, MakeRef<Tag>(99));
      EXPECT_EQ(SlotOf(*table, key), static_cast<int>(sequence[blocked])) << "blocked " << blocked;
      EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(key))->id, 99);
      for (int b = 0; b < blocked; ++b) {
        EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(blockers[b]))->id, b);
      }
    }
  }
}

TEST(HashTable, NewTableHas256EmptySlots) {
  Ref<THashTable> table = MakeRef<THashTable>();
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 0, 0, 256}));
  EXPECT_TRUE(table->IsEmpty());
  for (const Ref<TEntry>& slot : table->slots()) EXPECT_FALSE(slot);
  EXPECT_EQ(table->ValueForKey(u""), nullptr);
  EXPECT_FALSE(table->Contains(u""));
}

TEST(HashTable, EmptyKeyIsAnOrdinaryKeyAndNeverMatchesTheDummy) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> first = MakeRef<Tag>(1);
  table->Insert(u"", first);
  EXPECT_EQ(SlotOf(*table, u""), 0);
  EXPECT_EQ(table->ValueForKey(u""), first.get());
  EXPECT_TRUE(table->Remove(u""));
  EXPECT_EQ(table->slots()[0].get(), THashTable::Dummy());
  EXPECT_FALSE(table->Contains(u""));
  EXPECT_EQ(table->ValueForKey(u""), nullptr);
  EXPECT_FALSE(table->Remove(u""));
  // Back in, it goes past its dummy to slot 1, the next of its sequence.
  table->Insert(u"", MakeRef<Tag>(2));
  EXPECT_EQ(SlotOf(*table, u""), 1);
  EXPECT_EQ(table->slots()[0].get(), THashTable::Dummy());
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 2, 1, 256}));
}

TEST(HashTableGrowth, DoublesAtTheInsertThatFindsHalfTheSlotsFilled) {
  struct Case {
    const char* name;
    bool removeEach;  // fill with dummies instead of live entries
    bool presentKey;  // the 129th call inserts a key that is already there
  };
  const Case cases[] = {
      {"new key", false, false},
      {"present key", false, true},
      {"dummies count as filled", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<THashTable> table = MakeRef<THashTable>();
    for (int n = 0; n < 128; ++n) {
      const Text key = U("key" + std::to_string(n));
      table->Insert(key, MakeRef<Tag>(n));
      if (c.removeEach) table->Remove(key);
    }
    const int32_t live = c.removeEach ? 0 : 128;
    EXPECT_EQ(FieldsOf(*table), (Fields{255, 128, 128 - live, 256}));
    table->Insert(c.presentKey ? U("key5") : U("late"), MakeRef<Tag>(1000));
    const int32_t added = c.presentKey ? 0 : 1;
    EXPECT_EQ(FieldsOf(*table), (Fields{511, live + added, 0, 512}));
    for (int n = 0; n < 128 && !c.removeEach; ++n) {
      const int expected = c.presentKey && n == 5 ? 1000 : n;
      EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(U("key" + std::to_string(n))))->id, expected);
    }
  }
}

TEST(HashTableGrowth, NoGrowthWhileFewerThanHalfAreFilled) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 127; ++n) table->Insert(U("key" + std::to_string(n)), nullptr);
  table->Insert(u"key0", nullptr);
  table->Insert(u"one more", nullptr);
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 128, 0, 256}));
  table->Insert(u"key0", nullptr);
  EXPECT_EQ(FieldsOf(*table), (Fields{511, 128, 0, 512}));
  for (int n = 128; n < 256; ++n) table->Insert(U("key" + std::to_string(n)), nullptr);
  EXPECT_EQ(FieldsOf(*table), (Fields{511, 256, 0, 512}));
  table->Insert(u"key0", nullptr);
  EXPECT_EQ(FieldsOf(*table), (Fields{1023, 256, 0, 1024}));
}

// Two entries that start at the same slot: after growth the one from the lower old slot is
// placed first. The test builds the competition and checks the placement against the rule.
TEST(HashTableGrowth, ResizePlacesTheSameEntriesInAscendingOldSlotOrder) {
  Ref<THashTable> table = MakeRef<THashTable>();
  std::vector<Text> keys;
  for (int n = 0; n < 128; ++n) keys.push_back(U("r" + std::to_string(n)));
  std::vector<TEntry*> entries;
  for (const Text& key : keys) table->Insert(key, MakeRef<Tag>(0));
  for (const Text& key : keys) entries.push_back(table->slots()[SlotOf(*table, key)].get());
  std::vector<std::pair<int, Text>> byOldSlot;
  for (const Text& key : keys) byOldSlot.emplace_back(SlotOf(*table, key), key);
  std::sort(byOldSlot.begin(), byOldSlot.end());

  table->Insert(u"r0", MakeRef<Tag>(1));
  ASSERT_EQ(table->last(), 511);
  std::vector<bool> taken(512, false);
  for (const auto& [oldSlot, key] : byOldSlot) {
    for (uint32_t slot : ProbeSequence(key, 512, 600)) {
      if (taken[slot]) continue;
      taken[slot] = true;
      EXPECT_EQ(SlotOf(*table, key), static_cast<int>(slot));
      break;
    }
  }
  for (size_t n = 0; n < keys.size(); ++n) {
    EXPECT_EQ(table->slots()[SlotOf(*table, keys[n])].get(), entries[n]) << "entry was copied";
  }
}

TEST(HashTable, ReplaceKeepsTheEntryObjectAndItsSlot) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"abc", MakeRef<Tag>(1));
  table->Insert(u"xyz", MakeRef<Tag>(2));
  Ref<Object> held = table->ObjectEnumerator()->NextObject();
  TEntry* entry = ObjectCast<TEntry>(held.get());
  ASSERT_NE(entry, nullptr);
  const Text key = entry->_key;
  const int slot = SlotOf(*table, key);
  Ref<Tag> replacement = MakeRef<Tag>(3);
  table->Insert(key, replacement);
  EXPECT_EQ(entry->_value.get(), replacement.get());
  EXPECT_EQ(table->slots()[slot].get(), entry);
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 2, 0, 256}));
}

TEST(HashTable, RemovedKeyLeavesADummyThatKeepsLaterKeysReachable) {
  Ref<THashTable> table = MakeRef<THashTable>();
  const Text first = KeyStartingAt(32, 256);
  const Text second = KeyStartingAt(32, 256, {first});
  table->Insert(first, MakeRef<Tag>(1));
  table->Insert(second, MakeRef<Tag>(2));
  ASSERT_EQ(SlotOf(*table, first), 32);
  const int secondSlot = SlotOf(*table, second);

  EXPECT_TRUE(table->Remove(first));
  EXPECT_FALSE(table->Contains(first));
  EXPECT_EQ(table->ValueForKey(first), nullptr);
  EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(second))->id, 2);
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 2, 1, 256}));

  // Re-inserted, the key skips its own dummy and the second key's slot.
  table->Insert(first, MakeRef<Tag>(3));
  EXPECT_EQ(table->slots()[32].get(), THashTable::Dummy());
  const std::vector<uint32_t> sequence = ProbeSequence(first, 256, 8);
  int expected = -1;
  for (uint32_t slot : sequence) {
    if (slot != 32 && static_cast<int>(slot) != secondSlot) {
      expected = static_cast<int>(slot);
      break;
    }
  }
  EXPECT_EQ(SlotOf(*table, first), expected);
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 3, 1, 256}));
  EXPECT_FALSE(table->IsEmpty());
}

TEST(HashTable, RemoveOfAnAbsentKeyChangesNothing) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"abc", nullptr);
  table->Insert(u"gone", nullptr);
  table->Remove(u"gone");
  const Fields before = FieldsOf(*table);
  const std::vector<Ref<TEntry>> slotsBefore = table->slots();
  for (const Text& key : {Text(u"gone"), Text(u"never"), Text(), Text(u"ABC")}) {
    EXPECT_FALSE(table->Remove(key));
  }
  EXPECT_EQ(FieldsOf(*table), before);
  EXPECT_EQ(table->slots(), slotsBefore);
}

TEST(HashTable, NullValueIsStoredAndContained) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"nothing", nullptr);
  EXPECT_TRUE(table->Contains(u"nothing"));
  EXPECT_EQ(table->ValueForKey(u"nothing"), nullptr);
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 1, 0, 256}));
  table->Insert(u"nothing", MakeRef<Tag>(1));
  table->Insert(u"nothing", nullptr);
  EXPECT_TRUE(table->Contains(u"nothing"));
  EXPECT_EQ(table->ValueForKey(u"nothing"), nullptr);
}

TEST(HashTable, IsEmptyCountsLiveEntriesNotFilledSlots) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 10; ++n) table->Insert(U("e" + std::to_string(n)), nullptr);
  for (int n = 0; n < 9; ++n) table->Remove(U("e" + std::to_string(n)));
  EXPECT_FALSE(table->IsEmpty());
  table->Remove(u"e9");
  EXPECT_TRUE(table->IsEmpty());
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 10, 10, 256}));
}

TEST(HashTable, ClearReturnsAGrownTableTo256FreshSlots) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 300; ++n) table->Insert(U("c" + std::to_string(n)), MakeRef<Tag>(n));
  table->Remove(u"c7");
  ASSERT_EQ(table->last(), 1023);
  table->Clear();
  EXPECT_EQ(FieldsOf(*table), (Fields{255, 0, 0, 256}));
  for (const Ref<TEntry>& slot : table->slots()) EXPECT_FALSE(slot);
  EXPECT_EQ(table->ValueForKey(u"c1"), nullptr);
  EXPECT_TRUE(table->IsEmpty());
  // Every call puts another array in place, an empty table's included.
  const Ref<TEntry>* before = table->slots().data();
  table->Clear();
  EXPECT_NE(table->slots().data(), before);
}

// Clear and growth keep the arrays they empty for the next array of that size. A kept array must
// come back with every slot empty, the dummies of removed keys included, on both the small
// arrays' path and the large ones' (from 4,096 slots on).
TEST(HashTable, ReusedSlotArraysComeBackEmpty) {
  for (const int keys : {200, 3000}) {
    Ref<THashTable> table = MakeRef<THashTable>();
    auto fill = [&](const char* prefix) {
      for (int n = 0; n < keys; ++n) table->Insert(U(prefix + std::to_string(n)), MakeRef<Tag>(n));
    };
    fill("old");
    for (int n = 0; n < keys; n += 3) table->Remove(U("old" + std::to_string(n)));
    // Growth with dummies in the array it leaves, then Clear with dummies in the last one.
    fill("mid");
    for (int n = 0; n < keys; n += 3) table->Remove(U("mid" + std::to_string(n)));
    const int32_t grownTo = table->last();
    table->Clear();
    fill("new");
    Ref<THashTable> fresh = MakeRef<THashTable>();
    for (int n = 0; n < keys; ++n) fresh->Insert(U("new" + std::to_string(n)), MakeRef<Tag>(n));
    ASSERT_EQ(table->last(), fresh->last()) << keys;
    EXPECT_EQ(table->count(), keys);
    EXPECT_EQ(table->dummies(), 0);
    EXPECT_LE(table->last(), grownTo);
    for (size_t i = 0; i < table->slots().size(); ++i) {
      const TEntry* entry = table->slots()[i].get();
      const TEntry* expected = fresh->slots()[i].get();
      ASSERT_EQ(entry == nullptr, expected == nullptr) << keys << " slot " << i;
      if (entry) {
        ASSERT_EQ(entry->_key, expected->_key) << keys << " slot " << i;
      }
    }
  }
}

TEST(HashTable, KeysAreComparedUnitByUnit) {
  Ref<THashTable> table = MakeRef<THashTable>();
  const Text keys[] = {u"zone", u"Zone", u"ZONE", u"zone ", u" zone", Text(u"zone\0", 5), u""};
  for (int n = 0; n < 7; ++n) table->Insert(keys[n], MakeRef<Tag>(n));
  EXPECT_EQ(table->count(), 7);
  for (int n = 0; n < 7; ++n) EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(keys[n]))->id, n);
}

TEST(HashTable, HoldsOneCountOnEachValueAndLetsGoWhenTheEntryLeaves) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> value = MakeRef<Tag>(1);
  table->Insert(u"a", value);
  table->Insert(u"b", value);
  EXPECT_EQ(value->RefCount(), 3);
  table->Remove(u"a");
  EXPECT_EQ(value->RefCount(), 2);
  table->Insert(u"b", nullptr);
  EXPECT_EQ(value->RefCount(), 1);
  table->Insert(u"c", value);
  table->Clear();
  EXPECT_EQ(value->RefCount(), 1);
  table->Insert(u"d", value);
  table = nullptr;
  EXPECT_EQ(value->RefCount(), 1);
}

TEST(HashTable, ValueForKeyConvertsBackOnlyToTheStoredClass) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"tag", MakeRef<Tag>(4));
  table->Insert(u"entry", MakeRef<TEntry>());
  EXPECT_NE(ObjectCast<Tag>(table->ValueForKey(u"tag")), nullptr);
  EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(u"entry")), nullptr);
  EXPECT_EQ(ObjectCast<Tag>(table->ValueForKey(u"absent")), nullptr);
}

TEST(HashTable, ExchangeActsAsValueForKeyThenInsert) {
  Ref<THashTable> viaExchange = MakeRef<THashTable>();
  Ref<THashTable> viaPair = MakeRef<THashTable>();
  std::vector<Ref<Tag>> tags;
  for (int n = 0; n < 400; ++n) tags.push_back(MakeRef<Tag>(n));
  for (int n = 0; n < 400; ++n) {
    const Text key = U("x" + std::to_string(n * 7 % 211));
    Object* expected = viaPair->ValueForKey(key);
    Ref<Object> keep(expected);
    viaPair->Insert(key, tags[n]);
    EXPECT_EQ(viaExchange->Exchange(key, tags[n]).get(), expected);
    ASSERT_EQ(FieldsOf(*viaExchange), FieldsOf(*viaPair));
    for (size_t i = 0; i < viaPair->slots().size(); ++i) {
      const TEntry* a = viaExchange->slots()[i].get();
      const TEntry* b = viaPair->slots()[i].get();
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a) {
        ASSERT_EQ(a->_key, b->_key);
        ASSERT_EQ(a->_value, b->_value);
      }
    }
  }
}

// The zone table is cleared and refilled every frame: once warm, a frame reuses its entries and
// the slot arrays of both sizes it goes through, and allocates nothing.
TEST(HashTableReuse, SteadyRefillAllocatesNothing) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> value = MakeRef<Tag>(0);
  std::vector<Text> keys;
  for (int n = 0; n < 240; ++n)
    keys.push_back(U(std::to_string(n % 26) + ":" + std::to_string(n / 26)));
  auto frame = [&] {
    table->Clear();
    for (const Text& key : keys) table->Exchange(key, value);
    for (int n = 0; n < 2709; ++n) table->ValueForKey(keys[n % keys.size()]);
  };
  frame();
  frame();
  const int64_t before = table_test::Allocations();
  frame();
  EXPECT_EQ(table->last(), 511);
  EXPECT_EQ(table_test::Allocations() - before, 0);
}

TEST(HashTableReuse, EntriesHeldOutsideAreNeverReused) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> value = MakeRef<Tag>(1);
  table->Insert(u"held", value);
  table->Insert(u"alone", MakeRef<Tag>(2));
  Ref<TEntry> held(table->slots()[SlotOf(*table, u"held")].get());
  TEntry* alone = table->slots()[SlotOf(*table, u"alone")].get();

  table->Clear();
  for (int n = 0; n < 50; ++n) table->Insert(U("new" + std::to_string(n)), nullptr);
  EXPECT_EQ(held->_key, u"held");
  EXPECT_EQ(held->_value.get(), value.get());
  EXPECT_EQ(held->RefCount(), 1);
  bool aloneReused = false;
  for (const Ref<TEntry>& slot : table->slots()) {
    EXPECT_NE(slot.get(), held.get());
    aloneReused = aloneReused || slot.get() == alone;
  }
  EXPECT_TRUE(aloneReused);

  // The same after Remove.
  Ref<TEntry> removed(table->slots()[SlotOf(*table, u"new3")].get());
  table->Remove(u"new3");
  table->Insert(u"after", nullptr);
  EXPECT_EQ(removed->_key, u"new3");
  EXPECT_NE(table->slots()[SlotOf(*table, u"after")].get(), removed.get());
}

TEST(HashTableReuse, AnEntryHeldOutsideOutlivesItsTable) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> value = MakeRef<Tag>(7);
  // Enough keys for the entries to fill more than one of the pool's blocks.
  for (int n = 0; n < 3000; ++n) table->Insert(U("k" + std::to_string(n)), nullptr);
  table->Insert(u"k1500", value);
  Ref<TEntry> held(table->slots()[SlotOf(*table, u"k1500")].get());
  table = nullptr;
  EXPECT_EQ(held->_key, u"k1500");
  EXPECT_EQ(held->_value.get(), value.get());
  EXPECT_EQ(value->RefCount(), 2);
  held = nullptr;
  EXPECT_EQ(value->RefCount(), 1);
}

// A value whose destruction stores into the table that Clear is emptying: what it stores goes
// into the fresh table and stays there, and nothing Clear lets go of is let go of twice.
class StoresOnDestruction final : public Object {
 public:
  StoresOnDestruction(THashTable* table, Text key) : table_(table), key_(std::move(key)) {}
  ~StoresOnDestruction() override { table_->Insert(key_, MakeRef<Tag>(9)); }

 private:
  THashTable* table_;
  Text key_;
};

TEST(HashTableReuse, ValuesDestroyedByClearMayStoreIntoTheFreshTable) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 600; ++n) {
    const Text key = U("k" + std::to_string(n));
    if (n % 100 == 0) {
      table->Insert(key, MakeRef<StoresOnDestruction>(table.get(), U("late" + std::to_string(n))));
    } else {
      table->Insert(key, MakeRef<Tag>(n));
    }
  }
  table->Clear();
  EXPECT_EQ(table->count(), 6);
  for (int n = 0; n < 600; n += 100) {
    Object* const value = table->ValueForKey(U("late" + std::to_string(n)));
    ASSERT_NE(ObjectCast<Tag>(value), nullptr);
    EXPECT_EQ(ObjectCast<Tag>(value)->id, 9);
  }
  EXPECT_FALSE(table->Contains(u"k1"));
  table->Clear();
  EXPECT_TRUE(table->IsEmpty());
}

// The places an EntryPool hands out: after most are given back, the next ones come from the
// storage it has, with or without a Rewind, and never a place still in use.
TEST(EntryPoolPlaces, FreedPlacesAreTakenAgainBeforeThePoolGrows) {
  for (const bool rewind : {true, false}) {
    SCOPED_TRACE(rewind ? "after Rewind" : "without Rewind");
    EntryPool pool;
    std::vector<void*> first;
    for (int n = 0; n < 3000; ++n) first.push_back(pool.Take());
    std::vector<void*> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    void* const kept = first[5];
    for (void* place : first) {
      if (place != kept) EntryPool::Give(place);
    }
    EXPECT_EQ(pool.Taken(), 1u);
    if (rewind) pool.Rewind();
    std::vector<void*> second{kept};
    second.reserve(3001);
    const int64_t before = table_test::Allocations();
    for (int n = 0; n < 2999; ++n) {
      second.push_back(pool.Take());
      ASSERT_NE(second.back(), kept);
    }
    EXPECT_EQ(table_test::Allocations(), before) << "the pool grew while places were free";
    EXPECT_EQ(pool.Taken(), 3000u);
    std::sort(second.begin(), second.end());
    EXPECT_EQ(std::adjacent_find(second.begin(), second.end()), second.end());
    for (void* place : second) EntryPool::Give(place);
    EXPECT_EQ(pool.Taken(), 0u);
  }
}

TEST(HashTableDummy, IsOneSharedEntryThatNoOperationChanges) {
  TEntry* dummy = THashTable::Dummy();
  Ref<THashTable> a = MakeRef<THashTable>();
  Ref<THashTable> b = MakeRef<THashTable>();
  a->Insert(u"", MakeRef<Tag>(1));
  b->Insert(u"", MakeRef<Tag>(2));
  a->Remove(u"");
  b->Remove(u"");
  EXPECT_EQ(a->slots()[0].get(), dummy);
  EXPECT_EQ(b->slots()[0].get(), dummy);
  a = nullptr;
  b->Clear();
  EXPECT_EQ(THashTable::Dummy(), dummy);
  EXPECT_TRUE(dummy->_key.empty());
  EXPECT_EQ(dummy->_value, nullptr);
  EXPECT_GE(dummy->RefCount(), 1);
}

}  // namespace

namespace {

// The lookups of the collision pass hash a key's column part once and continue over each row;
// the hash continued over any split of a text is the hash of the whole text.
TEST(HashTableHash, ContinuedOverASplitIsTheHashOfTheWhole) {
  const Text texts[] = {u"", u"7", u"25:18", u"-2147483648:-2147483648", u"\xffff\x0001z"};
  for (const Text& text : texts) {
    for (size_t split = 0; split <= text.size(); ++split) {
      const TextView whole(text);
      EXPECT_EQ(THashTable::HashOn(THashTable::Hash(whole.substr(0, split)), whole.substr(split)),
                THashTable::Hash(whole))
          << "split " << split;
    }
  }
}

// Stored keys are compared a few code units at a time: keys of every length up to past two
// groups of four, equal ones and ones differing in a single unit at each place, low byte or
// high byte, all tell apart as unit by unit.
TEST(HashTable, KeysOfEveryLengthMatchOnlyWhenEveryUnitIs) {
  for (size_t length = 0; length <= 13; ++length) {
    Text key;
    for (size_t k = 0; k < length; ++k) key.push_back(static_cast<char16_t>(u'0' + k));
    EXPECT_TRUE(THashTable::SameUnits(key, key)) << "length " << length;
    EXPECT_FALSE(THashTable::SameUnits(key, key + u"0")) << "length " << length;
    for (size_t at = 0; at < length; ++at) {
      for (char16_t flip : {char16_t{0x0001}, char16_t{0x0100}}) {
        Text other = key;
        other[at] = static_cast<char16_t>(other[at] ^ flip);
        EXPECT_FALSE(THashTable::SameUnits(key, other)) << "length " << length << " at " << at;
      }
    }
  }
}

// A filing: Exchanges of keys drawn with repeats from `distinct` keys, each key's first
// Exchange in order, the last of them followed by `after` more Exchanges of earlier keys.
struct Filing {
  std::vector<Text> calls;
  std::vector<Text> firsts;
};

Filing DrawFiling(int distinct, int after, uint32_t seed) {
  Filing filing;
  uint32_t random = seed;
  const auto next = [&random] { return random = random * 1664525u + 1013904223u; };
  for (int k = 0; k < distinct; ++k) {
    filing.firsts.push_back(U(std::to_string(k % 37) + ":" + std::to_string(k / 37)));
    filing.calls.push_back(filing.firsts.back());
    // Repeats of keys already filed, between the first Exchanges.
    for (uint32_t r = next() % 3; r-- > 0;) filing.calls.push_back(filing.firsts[next() % (k + 1)]);
  }
  while (!filing.calls.empty() && filing.calls.back() != filing.firsts.back())
    filing.calls.pop_back();
  for (int n = 0; n < after && distinct > 0; ++n) {
    filing.calls.push_back(filing.firsts[next() % filing.firsts.size()]);
  }
  return filing;
}

// The table slot by slot: the key there ("" for none), the value's tag (-1 for none).
std::vector<std::pair<Text, int>> Slots(const THashTable& table) {
  std::vector<std::pair<Text, int>> slots;
  for (const Ref<TEntry>& slot : table.slots()) {
    if (!THashTable::IsLive(slot.get())) {
      slots.push_back({Text(), slot ? -2 : -1});
      continue;
    }
    const Tag* tag = ObjectCast<Tag>(slot->_value.get());
    slots.push_back({slot->_key, tag ? tag->id : -1});
  }
  return slots;
}

// Refill over a table holding another filing (with dummies) gives the slots, keys, values and
// sizes that Clear and the Exchanges give, across the growth points and with or without an
// Exchange after the last key's first; the entries of keys the table held are kept. So it does
// with the values given only once the refill has begun (called once, on any thread), on one
// thread and over a pool whose tasks run side by side.
TEST(HashTableRefill, LeavesTheTableAsClearAndTheExchangesOfTheFilingDo) {
  std::vector<Ref<Tag>> tags;
  for (int n = 0; n < 2000; ++n) tags.push_back(MakeRef<Tag>(n));
  const auto valueOf = [&tags](const Text& key, size_t call) -> Object* {
    return (key.size() + call) % 5 == 0 ? nullptr : tags[call % tags.size()].get();
  };
  ThreadPool pool(4);
  for (const int distinct : {0, 1, 127, 128, 129, 130, 255, 256, 257, 258, 700, 9000}) {
    for (const int after : {0, 1, 5}) {
      const Filing filing =
          DrawFiling(distinct, after, static_cast<uint32_t>(distinct * 7 + after));
      Ref<THashTable> expected = MakeRef<THashTable>();
      for (size_t call = 0; call < filing.calls.size(); ++call) {
        expected->Exchange(filing.calls[call], Ref<Object>(valueOf(filing.calls[call], call)));
      }
      std::map<Text, size_t> lastCall;
      for (size_t call = 0; call < filing.calls.size(); ++call) lastCall[filing.calls[call]] = call;
      std::vector<Object*> values;
      for (const Text& key : filing.firsts) values.push_back(valueOf(key, lastCall[key]));
      for (const bool valuesLate : {false, true}) {
        // The table refilled held an overlapping filing, some of its keys removed again.
        Ref<THashTable> table = MakeRef<THashTable>();
        const Filing before = DrawFiling(distinct / 2 + 40, 3, 99);
        for (size_t call = 0; call < before.calls.size(); ++call) {
          table->Exchange(before.calls[call], Ref<Object>(tags[(call * 7) % tags.size()].get()));
        }
        for (size_t k = 0; k < before.firsts.size(); k += 4) table->Remove(before.firsts[k]);
        std::vector<TEntry*> kept;
        std::vector<THashTable::RefillKey> keys;
        for (size_t k = 0; k < filing.firsts.size(); ++k) {
          const int slot = SlotOf(*table, filing.firsts[k]);
          kept.push_back(slot < 0 ? nullptr : table->slots()[slot].get());
          keys.push_back(
              {THashTable::Hash(filing.firsts[k]), kept.back(), valuesLate ? nullptr : values[k]});
        }
        const auto isKey = [&](size_t k, const Text& stored) { return stored == filing.firsts[k]; };
        const auto writeKey = [&](size_t k, Text& text) { text = filing.firsts[k]; };
        std::atomic<int> valuesGiven{0};
        if (valuesLate) {
          table->Refill(keys, after > 0, isKey, writeKey, &pool, [&] {
            for (size_t k = 0; k < keys.size(); ++k) keys[k].value = values[k];
            ++valuesGiven;
          });
        } else {
          table->Refill(keys, after > 0, isKey, writeKey);
        }

        const std::string what = std::to_string(distinct) + " keys, " + std::to_string(after) +
                                 (valuesLate ? ", values late" : "");
        EXPECT_EQ(valuesGiven.load(), valuesLate ? 1 : 0) << what;
        EXPECT_EQ(FieldsOf(*table), FieldsOf(*expected)) << what;
        EXPECT_EQ(Slots(*table), Slots(*expected)) << what;
        for (size_t k = 0; k < keys.size(); ++k) {
          if (kept[k] != nullptr) {
            EXPECT_EQ(keys[k].entry, kept[k]) << what;
          }
          EXPECT_EQ(table->slots()[SlotOf(*table, filing.firsts[k])].get(), keys[k].entry) << what;
        }
        for (size_t k = 0; k < keys.size(); ++k) {
          EXPECT_EQ(table->ValueForKey(filing.firsts[k]), values[k]) << what;
        }
      }
    }
  }
  // Every count the tables took is given back with them.
  for (const Ref<Tag>& tag : tags) EXPECT_EQ(tag->RefCount(), 1);
}

// An entry held elsewhere leaves as Clear lets it go, keeping its key and value, and its key
// gets a new entry; an entry whose key was changed in place gets its key written again; and a
// steady refill allocates nothing.
TEST(HashTableRefill, LetsHeldEntriesGoAsClearDoesAndKeepsTheRest) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> old = MakeRef<Tag>(1), fresh = MakeRef<Tag>(2);
  const std::vector<Text> names = {u"held", u"changed", u"kept", u"gone"};
  for (const Text& name : names) table->Insert(name, old);
  Ref<TEntry> held(table->slots()[SlotOf(*table, u"held")].get());
  TEntry* const changed = table->slots()[SlotOf(*table, u"changed")].get();
  TEntry* const kept = table->slots()[SlotOf(*table, u"kept")].get();
  changed->_key = u"meddled";

  const std::vector<Text> firsts = {u"kept", u"changed", u"held", u"new"};
  std::vector<THashTable::RefillKey> keys = {{THashTable::Hash(u"kept"), kept, fresh.get()},
                                             {THashTable::Hash(u"changed"), changed, fresh.get()},
                                             {THashTable::Hash(u"held"), held.get(), fresh.get()},
                                             {THashTable::Hash(u"new"), nullptr, fresh.get()}};
  const auto refill = [&] {
    table->Refill(
        keys, true, [&](size_t k, const Text& stored) { return stored == firsts[k]; },
        [&](size_t k, Text& text) { text = firsts[k]; });
  };
  refill();
  EXPECT_EQ(keys[0].entry, kept);
  EXPECT_EQ(keys[1].entry, changed);
  EXPECT_EQ(changed->_key, u"changed");
  EXPECT_NE(keys[2].entry, held.get());
  EXPECT_EQ(held->_key, u"held");
  EXPECT_EQ(held->_value.get(), old.get());
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(table->count(), 4);
  EXPECT_FALSE(table->Contains(u"gone"));
  for (const Text& key : firsts) EXPECT_EQ(table->ValueForKey(key), fresh.get());
  // The held entry's value and no other is still held: by the test and by it.
  EXPECT_EQ(old->RefCount(), 2);
  EXPECT_EQ(fresh->RefCount(), 5);

  refill();
  const int64_t before = table_test::Allocations();
  refill();
  EXPECT_EQ(table_test::Allocations() - before, 0);
  EXPECT_EQ(fresh->RefCount(), 5);
}

// A drifting crowd's zone count creeps up a few zones a frame. Refilled with one key more each
// time, every entry of the last refill given with its key as the zone table gives them, the
// table takes a block of entries for the new keys now and then; it does not move its working
// lists to new arrays at every new high.
TEST(HashTableRefill, AKeyCountCreepingUpAllocatesOnlyNowAndThen) {
  Ref<THashTable> table = MakeRef<THashTable>();
  Ref<Tag> value = MakeRef<Tag>(0);
  constexpr size_t FIRST = 3000, LAST = 3100;
  std::vector<Text> names;
  for (size_t n = 0; n < LAST; ++n) names.push_back(U("k" + std::to_string(n)));
  std::vector<TEntry*> entries(LAST, nullptr);
  std::vector<THashTable::RefillKey> keys;
  keys.reserve(LAST);
  const auto refill = [&](size_t count) {
    keys.clear();
    for (size_t k = 0; k < count; ++k) {
      keys.push_back({THashTable::Hash(names[k]), entries[k], value.get()});
    }
    table->Refill(
        keys, false, [&](size_t k, const Text& stored) { return stored == names[k]; },
        [&](size_t k, Text& text) { text = names[k]; });
    for (size_t k = 0; k < count; ++k) entries[k] = keys[k].entry;
  };
  refill(FIRST);
  refill(FIRST);
  const int64_t before = table_test::Allocations();
  for (size_t count = FIRST + 1; count <= LAST; ++count) refill(count);
  EXPECT_LE(table_test::Allocations() - before, 2);
  EXPECT_EQ(table->count(), static_cast<int32_t>(LAST));
  for (const Text& name : names) EXPECT_EQ(table->ValueForKey(name), value.get());
}

// 300 keys of which every third is removed again, leaving dummies and probe sequences that pass
// other keys; `keys` receives them all, the empty key and an absent one.
Ref<THashTable> TableWithDummies(std::vector<Text>* keys) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 300; ++n)
    keys->push_back(U(std::to_string(n % 29) + ":" + std::to_string(n)));
  for (size_t n = 0; n < keys->size(); ++n)
    table->Insert((*keys)[n], MakeRef<Tag>(static_cast<int>(n)));
  for (size_t n = 0; n < keys->size(); n += 3) table->Remove((*keys)[n]);
  keys->push_back(u"");
  keys->push_back(u"absent:1");
  return table;
}

// A lookup with the hash given finds what the plain lookup finds, on a table with dummies and
// probe sequences that pass other keys.
TEST(HashTable, ValueForKeyWithItsHashFindsWhatThePlainLookupFinds) {
  std::vector<Text> keys;
  Ref<THashTable> table = TableWithDummies(&keys);
  for (const Text& key : keys) {
    EXPECT_EQ(table->ValueForKey(key, THashTable::Hash(key)), table->ValueForKey(key));
  }
}

}  // namespace
