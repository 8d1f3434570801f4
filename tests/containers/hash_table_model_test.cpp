// Long random sequences of table operations, checked after every step against a reference: a
// plain reimplementation of the slot rules (hash, probe, growth, ascending re-placement) that
// predicts every slot, and an std::unordered_map that predicts every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "containers/hash_table.h"
#include "containers/hash_table_enum.h"
#include "table_test_support.h"

using namespace polyglow;

using table_test::Tag;

namespace {

// Each slot is EMPTY, DUMMY or LIVE, and an absent key goes to the first EMPTY slot of its probe
// sequence. A DUMMY is passed over and not used again until Resize or Clear drops it.
class ReferenceTable {
 public:
  enum class State { EMPTY, DUMMY, LIVE };
  struct Slot {
    State state = State::EMPTY;
    Text key;
  };

  ReferenceTable() { Clear(); }

  void Clear() {
    slots_.assign(256, Slot{});
    count_ = 0;
    dummies_ = 0;
  }

  /// The slot the key goes to; true in `inserted` when it was absent.
  size_t Insert(const Text& key, bool& inserted) {
    // Growth is decided before the key is looked up, so inserting a present key can cause it too:
    // with 128 of 256 slots filled, 128 * 2 >= 256 gives 512 slots. It must come before Find,
    // whose index is valid only for the current array.
    if (count_ * 2 >= static_cast<int>(slots_.size())) Resize(slots_.size() * 2);
    const size_t index = Find(key);
    // Find stops only at an EMPTY slot or at the key itself, so EMPTY means the key was absent.
    inserted = slots_[index].state == State::EMPTY;
    if (inserted) {
      slots_[index] = {State::LIVE, key};
      ++count_;
    }
    return index;
  }

  bool Remove(const Text& key) {
    const size_t index = Find(key);
    if (slots_[index].state == State::EMPTY) return false;
    // Making the slot EMPTY would cut off keys whose probes passed through it. It still counts as
    // filled, so count_ stays as it is.
    slots_[index] = {State::DUMMY, Text()};
    ++dummies_;
    return true;
  }

  size_t Find(const Text& key) const {
    // The limit grows with the array, 320 probes for 256 slots. Insert grows the array at half
    // full, so EMPTY slots remain for a probe to end on.
    for (uint32_t index : table_test::ProbeSequence(key, slots_.size(), 64 + slots_.size())) {
      const Slot& slot = slots_[index];
      if (slot.state == State::EMPTY || (slot.state == State::LIVE && slot.key == key)) {
        return index;
      }
    }
    // The fatal ASSERT macros need a function returning void, so this records a failure and
    // returns a valid index.
    ADD_FAILURE() << "probe did not end";
    return 0;
  }

  std::vector<Text> LiveKeysInSlotOrder() const {
    std::vector<Text> keys;
    for (const Slot& slot : slots_) {
      if (slot.state == State::LIVE) keys.push_back(slot.key);
    }
    return keys;
  }

  const std::vector<Slot>& slots() const { return slots_; }
  int count() const { return count_; }
  int dummies() const { return dummies_; }

 private:
  void Resize(size_t size) {
    // The old slots are moved out first because Find searches slots_, which must already be the
    // new array.
    const std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    count_ = 0;
    dummies_ = 0;
    // Ascending order matters: when two keys want the same new slot, the one from the lower old
    // slot gets it. Dummies are left behind, so 128 filled slots with 28 dummies become a count of
    // 100.
    for (const Slot& slot : old) {
      if (slot.state != State::LIVE) continue;
      slots_[Find(slot.key)] = slot;
      ++count_;
    }
  }

  std::vector<Slot> slots_;
  // Filled slots, LIVE and DUMMY together; dummies_ is the DUMMY part of it.
  int count_ = 0;
  int dummies_ = 0;
};

/// Keys of several shapes: the empty key, zone keys, short words and non-ASCII code units.
std::vector<Text> MakeKeys(std::mt19937& random, int count) {
  // The list may contain duplicates, which only makes those keys more likely to be drawn.
  std::vector<Text> keys = {Text(), u"abc", u"0:0", u"-1:0"};
  while (static_cast<int>(keys.size()) < count) {
    Text key;
    switch (random() % 3) {
      case 0:
        // The first number runs from -5 to 54 and the second from -5 to 34, so negative ones
        // occur.
        key = table_test::U(std::to_string(static_cast<int>(random() % 60) - 5) + ":" +
                            std::to_string(static_cast<int>(random() % 40) - 5));
        break;
      case 1:
        for (uint32_t n = random() % 6; n > 0; --n)
          key += static_cast<char16_t>('a' + random() % 4);
        break;
      default:
        for (uint32_t n = 1 + random() % 3; n > 0; --n) key += static_cast<char16_t>(random());
    }
    keys.push_back(key);
  }
  return keys;
}

class HashTableModel : public ::testing::TestWithParam<int> {};

TEST_P(HashTableModel, EveryFieldAndSlotMatchesTheReferenceAfterEveryStep) {
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  // The parameter is the seed and also picks the number of keys: seed 6 gives 6 % 4 = 2, so 400
  // keys. Seeds 1 to 12 use each size three times.
  const int universe = std::vector<int>{12, 90, 400, 1500}[GetParam() % 4];
  const std::vector<Text> keys = MakeKeys(random, universe);
  std::vector<Ref<Tag>> tags;
  // These references keep the values alive throughout, so the map below can hold plain pointers.
  for (int n = 0; n < 16; ++n) tags.push_back(MakeRef<Tag>(n));

  Ref<THashTable> table = MakeRef<THashTable>();
  ReferenceTable reference;
  std::unordered_map<Text, Object*> values;
  std::unordered_map<Text, TEntry*> entries;  // the entry object each key got when inserted
  int32_t largestLast = 0;

  for (int step = 0; step < 4000; ++step) {
    const Text& key = keys[random() % keys.size()];
    const uint32_t operation = random() % 1000;
    // Of 1,000 draws, 450 insert, 250 remove, 160 look up, 2 clear and 138 walk the table.
    if (operation < 450) {
      Object* value = random() % 5 == 0 ? nullptr : tags[random() % tags.size()].get();
      bool inserted = false;
      const size_t index = reference.Insert(key, inserted);
      table->Insert(key, Ref<Object>(value));
      values[key] = value;
      // Recorded only for a new key. A later insert of the same key must keep this entry object,
      // which the slot check below compares by address.
      if (inserted) entries[key] = table->slots()[index].get();
    } else if (operation < 700) {
      const bool present = values.erase(key) == 1;
      entries.erase(key);
      ASSERT_EQ(reference.Remove(key), present);
      ASSERT_EQ(table->Remove(key), present);
    } else if (operation < 860) {
      const auto found = values.find(key);
      // ValueForKey gives null for an absent key and for a stored null alike; Contains tells the
      // two apart.
      ASSERT_EQ(table->ValueForKey(key), found == values.end() ? nullptr : found->second);
      ASSERT_EQ(table->Contains(key), found != values.end());
      ASSERT_EQ(table->IsEmpty(), values.empty());
    } else if (operation < 862) {
      reference.Clear();
      table->Clear();
      values.clear();
      entries.clear();
    } else {
      std::vector<Text> walked;
      for (Ref<THashTableEnum> walk = table->Keys(); walk->HasNext();) {
        walked.push_back(ObjectCast<TText>(walk->NextObject().get())->text);
      }
      ASSERT_EQ(walked, reference.LiveKeysInSlotOrder());
      size_t n = 0;
      for (Ref<THashTableEnum> walk = table->Values(); walk->HasNext(); ++n) {
        // Values has to follow the order of Keys, so the n-th value is looked up under the n-th
        // key walked.
        ASSERT_EQ(walk->NextObject().get(), values.at(walked[n]));
      }
      ASSERT_EQ(n, walked.size());
    }

    SCOPED_TRACE("step " + std::to_string(step));
    largestLast = std::max(largestLast, table->last());
    ASSERT_EQ(table->count(), reference.count());
    ASSERT_EQ(table->dummies(), reference.dummies());
    // last() is the highest slot index, 255 for 256 slots.
    ASSERT_EQ(table->last() + 1, static_cast<int32_t>(reference.slots().size()));
    ASSERT_EQ(table->slots().size(), reference.slots().size());
    for (size_t i = 0; i < reference.slots().size(); ++i) {
      const ReferenceTable::Slot& expected = reference.slots()[i];
      const TEntry* entry = table->slots()[i].get();
      switch (expected.state) {
        case ReferenceTable::State::EMPTY:
          ASSERT_EQ(entry, nullptr) << "slot " << i;
          break;
        case ReferenceTable::State::DUMMY:
          ASSERT_EQ(entry, THashTable::Dummy()) << "slot " << i;
          break;
        case ReferenceTable::State::LIVE:
          ASSERT_TRUE(THashTable::IsLive(entry)) << "slot " << i;
          ASSERT_EQ(entry->_key, expected.key) << "slot " << i;
          ASSERT_EQ(entry->_value.get(), values.at(expected.key)) << "slot " << i;
          ASSERT_EQ(entry, entries.at(expected.key)) << "entry replaced, slot " << i;
      }
    }
  }
  // The larger key sets must have driven the table through growth, or the test proved little.
  if (universe >= 400) {
    // An index of 511 means 512 slots, so at least one doubling from 256.
    EXPECT_GE(largestLast, 511);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HashTableModel, ::testing::Range(1, 13));

}  // namespace
