/*
 * Checks the walks over a hash table: which items they yield, in what order, and how long they
 * keep the table alive. A walk holds a counted reference to its table in _ht and the slot of its
 * next item in _i. It lets the table go as soon as the last item is handed out, so many tests read
 * the table's reference count. The first group walks tables that stay unchanged. The second
 * changes the table between steps and compares what follows with the slots as they are then.
 */
#include "containers/hash_table_enum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "containers/hash_table.h"
#include "table_test_support.h"

using namespace polyglow;

using table_test::KeyStartingAt;
using table_test::SlotOf;
using table_test::Tag;
using table_test::U;

namespace {

// Takes what is left of a walk, not the whole table: ObjectEnumerator on a walk returns that same
// walk at its current place. The loop asks HasNext and does not stop at a null item, because a
// null value is an item too. The returned references keep the items alive after the walk and the
// table are gone.
std::vector<Ref<Object>> Drain(THashTableEnum& walk) {
  std::vector<Ref<Object>> items;
  for (THashTableEnum* each = walk.ObjectEnumerator(); each->HasNext();) {
    items.push_back(each->NextObject());
  }
  return items;
}

std::vector<Text> KeysOf(THashTable& table) {
  std::vector<Text> keys;
  for (const Ref<Object>& item : Drain(*table.Keys()))
    keys.push_back(ObjectCast<TText>(item.get())->text);
  return keys;
}

TEST(HashTableWalk, EmptyTablesGiveFinishedWalksThatHoldNothing) {
  Ref<THashTable> fresh = MakeRef<THashTable>();
  Ref<THashTable> cleared = MakeRef<THashTable>();
  // The 129th insert finds 128 of 256 slots filled and doubles the array, so Clear below works on
  // a grown table.
  for (int n = 0; n < 200; ++n) cleared->Insert(U(std::to_string(n)), nullptr);
  cleared->Clear();
  Ref<THashTable> removed = MakeRef<THashTable>();
  for (int n = 0; n < 20; ++n) removed->Insert(U(std::to_string(n)), nullptr);
  // The 20 slots stay filled with the dummy, so this walk has to look past filled slots to learn
  // that nothing is live.
  for (int n = 0; n < 20; ++n) removed->Remove(U(std::to_string(n)));
  for (THashTable* table : {fresh.get(), cleared.get(), removed.get()}) {
    for (Ref<THashTableEnum> walk : {table->ObjectEnumerator(), table->Keys(), table->Values()}) {
      EXPECT_FALSE(walk->HasNext());
      EXPECT_EQ(walk->_ht, nullptr);
      EXPECT_EQ(walk->NextObject(), nullptr);
    }
    EXPECT_EQ(table->RefCount(), 1);
  }
}

TEST(HashTableWalk, FollowsSlotOrderNotInsertionOrder) {
  for (bool emptyFirst : {true, false}) {
    Ref<THashTable> table = MakeRef<THashTable>();
    // The probe of u"abc" starts at slot 32 and the other key's at a lower slot, so both insertion
    // orders must give the same list.
    table->Insert(emptyFirst ? u"" : u"abc", nullptr);
    table->Insert(emptyFirst ? u"abc" : u"", nullptr);
    EXPECT_EQ(KeysOf(*table), (std::vector<Text>{u"", u"abc"}));
  }
}

// Entries, keys and values of one unchanged table come in the same order, slot by slot, and the
// entries are the table's own objects. The table has dummies and null values in it.
TEST(HashTableWalk, TheThreeWalksAgreeEntryByEntry) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 300; ++n) {
    table->Insert(U("w" + std::to_string(n)), n % 5 == 0 ? nullptr : MakeRef<Tag>(n));
  }
  // Removal comes after the last insert because growth drops dummies. Of 300 entries 100 become
  // dummies, and some of the 200 left have null values.
  for (int n = 0; n < 300; n += 3) table->Remove(U("w" + std::to_string(n)));
  ASSERT_GT(table->dummies(), 0);

  const std::vector<Ref<Object>> entries = Drain(*table->ObjectEnumerator());
  const std::vector<Ref<Object>> keys = Drain(*table->Keys());
  const std::vector<Ref<Object>> values = Drain(*table->Values());
  // count() includes the dummies, so the live entries are 300 - 100 = 200.
  ASSERT_EQ(entries.size(), static_cast<size_t>(table->count() - table->dummies()));
  ASSERT_EQ(keys.size(), entries.size());
  ASSERT_EQ(values.size(), entries.size());
  // Starts below slot 0 so that an entry in the first slot passes the strictly rising check.
  int previousSlot = -1;
  for (size_t n = 0; n < entries.size(); ++n) {
    TEntry* entry = ObjectCast<TEntry>(entries[n].get());
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry, THashTable::Dummy());
    const int slot = SlotOf(*table, entry->_key);
    EXPECT_EQ(table->slots()[slot].get(), entry);
    EXPECT_GT(slot, previousSlot);
    previousSlot = slot;
    EXPECT_EQ(ObjectCast<TText>(keys[n].get())->text, entry->_key);
    EXPECT_EQ(values[n], entry->_value);
  }
}

TEST(HashTableWalk, OnlyEntryInTheLastSlot) {
  Ref<THashTable> table = MakeRef<THashTable>();
  // A key whose probe starts at slot 255 lands there in an empty table. This catches a search for
  // the next item that stops one slot short of the end.
  const Text key = KeyStartingAt(255, 256);
  table->Insert(key, MakeRef<Tag>(7));
  Ref<THashTableEnum> walk = table->Values();
  EXPECT_TRUE(walk->HasNext());
  EXPECT_EQ(walk->_i, 255);
  EXPECT_EQ(ObjectCast<Tag>(walk->NextObject().get())->id, 7);
  EXPECT_FALSE(walk->HasNext());
}

TEST(HashTableWalk, HoldsTheTableOnlyUntilTheLastItem) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"a", nullptr);
  table->Insert(u"b", nullptr);
  Ref<THashTableEnum> walk = table->ObjectEnumerator();
  // One count belongs to the test's own reference and one to the walk.
  EXPECT_EQ(table->RefCount(), 2);
  walk->NextObject();
  EXPECT_EQ(table->RefCount(), 2);
  // The second item is the last. The walk lets go of the table in this very call, without waiting
  // for another HasNext or NextObject.
  walk->NextObject();
  EXPECT_EQ(walk->_ht, nullptr);
  EXPECT_EQ(table->RefCount(), 1);

  // A walk can be the table's last holder; its last item outlives the table.
  Ref<THashTableEnum> orphan = table->ObjectEnumerator();
  THashTable* raw = table.get();
  // From here the walk alone keeps the table alive, so raw stays valid until the last item is
  // taken.
  table = nullptr;
  EXPECT_EQ(orphan->_ht.get(), raw);
  orphan->NextObject();
  Ref<Object> last = orphan->NextObject();
  EXPECT_EQ(orphan->_ht, nullptr);
  // The table died when the walk let go of it, and its count on the entry went with it. Only the
  // reference in last remains.
  EXPECT_EQ(last->RefCount(), 1);
  EXPECT_EQ(ObjectCast<TEntry>(last.get())->_key, u"b");
}

TEST(HashTableWalk, ObjectEnumeratorOfAWalkIsTheWalkAndGoesOnWhereItStood) {
  Ref<THashTable> table = MakeRef<THashTable>();
  for (int n = 0; n < 10; ++n) table->Insert(U("p" + std::to_string(n)), nullptr);
  const std::vector<Text> all = KeysOf(*table);
  Ref<THashTableEnum> walk = table->Keys();
  EXPECT_EQ(walk->ObjectEnumerator(), walk.get());
  const Text first = ObjectCast<TText>(walk->NextObject().get())->text;
  const Text second = ObjectCast<TText>(walk->NextObject().get())->text;
  std::vector<Text> rest = {first, second};
  // Two keys are already taken, so Drain must deliver the other eight. A restarted walk would
  // repeat the first two, and the comparison with all would fail.
  for (const Ref<Object>& item : Drain(*walk)) rest.push_back(ObjectCast<TText>(item.get())->text);
  EXPECT_EQ(rest, all);
}

TEST(HashTableWalk, NullValuesAreYieldedAndTheWalkGoesOn) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"", MakeRef<Tag>(0));
  table->Insert(u"abc", MakeRef<Tag>(2));
  // This key goes to slot 1, ahead of u"abc" at slot 32, so the null value comes in the middle of
  // the walk. A null from NextObject therefore doesn't mark the end; HasNext does.
  table->Insert(KeyStartingAt(1, 256), nullptr);
  const std::vector<Ref<Object>> values = Drain(*table->Values());
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(ObjectCast<Tag>(values[0].get())->id, 0);
  EXPECT_EQ(values[1], nullptr);
  EXPECT_EQ(ObjectCast<Tag>(values[2].get())->id, 2);
}

TEST(HashTableWalk, FinishedAndUnstartedWalksYieldNull) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"only", nullptr);
  Ref<THashTableEnum> walk = table->ObjectEnumerator();
  walk->NextObject();
  // Asking a finished walk again must change nothing, however often it is done.
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(walk->NextObject(), nullptr);
    EXPECT_FALSE(walk->HasNext());
  }
  // Walks made directly, not by a table, have nothing to walk and must behave like finished ones.
  for (Ref<THashTableEnum> plain :
       {MakeRef<THashTableEnum>(), Ref<THashTableEnum>(MakeRef<THashKeysEnum>()),
        Ref<THashTableEnum>(MakeRef<THashValuesEnum>())}) {
    EXPECT_EQ(plain->_ht, nullptr);
    EXPECT_EQ(plain->_i, 0);
    EXPECT_FALSE(plain->HasNext());
    EXPECT_EQ(plain->NextObject(), nullptr);
  }
}

TEST(HashTableWalk, RemovedKeysAndTheDummyAreNeverYielded) {
  Ref<THashTable> table = MakeRef<THashTable>();
  table->Insert(u"", nullptr);
  table->Insert(u"abc", nullptr);
  table->Insert(u"gone", nullptr);
  table->Remove(u"");
  table->Remove(u"gone");
  // The dummy is an entry object with a key of its own, so a walk that failed to skip it would add
  // an extra key to this list.
  EXPECT_EQ(KeysOf(*table), (std::vector<Text>{u"abc"}));
  for (const Ref<Object>& item : Drain(*table->ObjectEnumerator())) {
    EXPECT_NE(item.get(), THashTable::Dummy());
  }
}

// Changing a table during a walk: each case changes it after the first item and checks that
// what follows comes from the current slot array, at a higher slot, never the dummy.
TEST(HashTableWalkOfAChangedTable, GoesOnOverTheCurrentSlots) {
  struct Case {
    const char* name;
    void (*change)(THashTable&, const Text& current);
    size_t expectedRest;  // items after the change, or SIZE_MAX for "don't know"
  };
  // With 11 entries, one is yielded before the change. Removing the next one leaves 9, while
  // removing all or clearing leaves 0. Growth places the entries anew in a larger array, so how
  // many lie beyond the walk's index isn't fixed in advance.
  const Case cases[] = {
      {"entry under the walk removed",
       [](THashTable& t, const Text& current) { t.Remove(current); }, 9},
      {"every entry removed",
       [](THashTable& t, const Text&) {
         for (int n = 0; n < 11; ++n) t.Remove(U("c" + std::to_string(n)));
       },
       0},
      {"cleared", [](THashTable& t, const Text&) { t.Clear(); }, 0},
      {"grown",
       [](THashTable& t, const Text&) {
         for (int n = 0; n < 400; ++n) t.Insert(U("g" + std::to_string(n)), nullptr);
       },
       SIZE_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<THashTable> table = MakeRef<THashTable>();
    for (int n = 0; n < 11; ++n) table->Insert(U("c" + std::to_string(n)), nullptr);
    Ref<THashTableEnum> walk = table->ObjectEnumerator();
    walk->NextObject();
    // After a step _i already stands on the item to come, so this is the key of the second entry,
    // not of the one just yielded.
    const Text current = table->slots()[walk->_i]->_key;
    c.change(*table, current);
    size_t rest = 0;
    // One below _i, because the entry at _i itself may still be yielded.
    int previousSlot = walk->_i - 1;
    while (walk->HasNext()) {
      Ref<Object> item = walk->NextObject();
      // HasNext can still be true from before the change although no live slot is left. NextObject
      // then finds this out, returns null and finishes the walk. The walk yields entries, so null
      // can't be a stored value here.
      if (!item) {
        EXPECT_FALSE(walk->HasNext());
        break;
      }
      ++rest;
      TEntry* entry = ObjectCast<TEntry>(item.get());
      ASSERT_NE(entry, THashTable::Dummy());
      const int slot = SlotOf(*table, entry->_key);
      ASSERT_GE(slot, 0);
      EXPECT_EQ(table->slots()[slot].get(), entry);
      EXPECT_GT(slot, previousSlot);
      previousSlot = slot;
    }
    if (c.expectedRest != SIZE_MAX) {
      EXPECT_EQ(rest, c.expectedRest);
    }
    // The walk is still in scope, so a count of 1 shows that it let the table go when it finished.
    EXPECT_EQ(table->RefCount(), 1);
  }
}

// A walk on a large table positioned far beyond the slot count the table shrinks back to.
TEST(HashTableWalkOfAChangedTable, ClearBeneathAWalkPastSlot255FinishesIt) {
  Ref<THashTable> table = MakeRef<THashTable>();
  // 400 keys take the array through 512 to 1,024 slots, which gives the walk indexes above 900 to
  // reach.
  for (int n = 0; n < 400; ++n) table->Insert(U("big" + std::to_string(n)), nullptr);
  Ref<THashTableEnum> walk = table->Keys();
  while (walk->HasNext() && walk->_i < 900) walk->NextObject();
  ASSERT_GE(walk->_i, 900);
  table->Clear();
  // Clear leaves 256 slots, so the walk's index is now outside the array. The new entry at slot 32
  // is behind the walk and must not be yielded.
  table->Insert(u"abc", nullptr);
  EXPECT_EQ(walk->NextObject(), nullptr);
  EXPECT_FALSE(walk->HasNext());
  EXPECT_EQ(table->RefCount(), 1);
}

// Random changes interleaved with random steps of several walks: every item is a live entry
// of the table as it is now (run under the sanitizers to catch reads outside the array).
TEST(HashTableWalkOfAChangedTable, RandomChurnNeverYieldsDeadSlots) {
  // A fixed seed makes a failing sequence repeatable.
  std::mt19937 random(20261222);
  Ref<THashTable> table = MakeRef<THashTable>();
  std::vector<Ref<THashTableEnum>> walks(4);
  for (int step = 0; step < 20000; ++step) {
    const Text key = U(std::to_string(random() % 600));
    // Of eight draws, three insert, two remove and two step a walk. The remaining one clears the
    // table once in 50 times, about 50 clears in 20,000 steps, so the table has time to grow in
    // between.
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        table->Insert(key, nullptr);
        break;
      case 3:
      case 4:
        table->Remove(key);
        break;
      case 5:
        if (random() % 50 == 0) table->Clear();
        break;
      default: {
        Ref<THashTableEnum>& walk = walks[random() % walks.size()];
        // The walks start out as null references, and a finished one is replaced here. The new
        // walk takes its first step only when it is drawn again, so the table may change before
        // that.
        if (!walk || !walk->HasNext()) {
          walk = table->ObjectEnumerator();
          break;
        }
        Ref<Object> item = walk->NextObject();
        if (!item) {
          ASSERT_FALSE(walk->HasNext());
          break;
        }
        TEntry* entry = ObjectCast<TEntry>(item.get());
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry, THashTable::Dummy());
        const int slot = SlotOf(*table, entry->_key);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(table->slots()[slot].get(), entry);
        // Nothing has changed the table since NextObject looked ahead, so the slot it stopped at
        // must still be live.
        if (walk->HasNext()) {
          ASSERT_TRUE(THashTable::IsLive(table->slots()[walk->_i].get()));
        }
      }
    }
  }
}

}  // namespace
