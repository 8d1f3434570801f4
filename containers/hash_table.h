// THashTable: text keys to counted objects, by open addressing in a power-of-two slot array.
//
// A slot is empty (null), live (an entry of its own) or a dummy (the one shared dummy entry,
// left where a key was removed). The probe sequence and the growth rule are fixed: they decide
// the slot order in which the walks (hash_table_enum.h) hand out the entries.
//
// Tables are owned through Ref (MakeRef<THashTable>()): a walk holds a counted reference to its
// table, so a table that no Ref owns would be deleted when the walk lets go of it.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "containers/entry_pool.h"
#include "containers/reserve_room.h"
#include "containers/task_pool.h"
#include "platform/object.h"

namespace polyglow {

class THashTableEnum;

/// One stored pair. The table's own entry objects are what the entry walk hands out.
class POLYGLOW_API TEntry final : public Object {
 public:
  Text _key;
  Ref<Object> _value;

  /// An entry a table made lives in the table's EntryPool, and its place goes back there; any
  /// other (the dummy, one made by a caller) came from the heap.
  static void operator delete(TEntry* entry, std::destroying_delete_t) {
    const bool pooled = entry->_pooled;
    entry->~TEntry();
    if (pooled) {
      EntryPool::Give(entry);
    } else {
      ::operator delete(entry);
    }
  }

 private:
  friend class THashTable;
  bool _pooled = false;
  /// The epoch of the table holding the entry (see THashTable::_epoch); 0 when no table does.
  uint16_t _epoch = 0;
};

static_assert(sizeof(TEntry) <= EntryPool::PLACE_BYTES);

class POLYGLOW_API THashTable final : public Object {
 public:
  static constexpr int32_t INIT_SIZE = 256;
  static constexpr uint32_t HASH_SHIFT = 5;
  static constexpr uint32_t HASH_PRIME = 108301;

  /// A new table: INIT_SIZE empty slots.
  THashTable();
  ~THashTable() override;

  // Operations, in the class's slot order.

  /// Empties the table into a fresh array of INIT_SIZE slots.
  void Clear();
  /// Whether a live entry has an equal key: unlike ValueForKey, tells a key stored with a null
  /// value from an absent one.
  bool Contains(TextView key) const;
  /// Stores `value` (null allowed) under `key`, replacing the value of an equal key. Grows the
  /// table first, on every call, when more than half of the slots are filled.
  void Insert(TextView key, Ref<Object> value);
  /// Whether no live entry exists.
  bool IsEmpty() const;
  /// Leaves the dummy entry in the key's slot; whether the key was there.
  bool Remove(TextView key);
  /// The value stored under `key`, or null; a lookup hashes once and allocates nothing.
  /// Inline, like the probe: a frame of the demo makes thousands of lookups.
  Object* ValueForKey(TextView key) const { return ValueForKey(key, Hash(key)); }
  /// ValueForKey for a key whose Hash is already known (a column part's hash continued over a
  /// row with HashOn).
  Object* ValueForKey(TextView key, uint32_t hash) const {
    const TEntry* entry = _table[_FindIndex(key, hash)].get();
    return entry ? entry->_value.get() : nullptr;
  }
  /// Asks the cache for the slot where a key of this hash starts its probe. Changes nothing:
  /// a caller with several lookups to make fetches their slots side by side.
  void PrefetchSlot(uint32_t hash) const {
    const uint32_t index = hash & static_cast<uint32_t>(_last);
    __builtin_prefetch(_table.data() + index);
    __builtin_prefetch(_hashes.data() + index);
  }
  /// Asks the cache for the key and value of the entry in that slot, if any; best after
  /// PrefetchSlot, once the slot has had time to arrive.
  void PrefetchEntry(uint32_t hash) const {
    if (const TEntry* entry = _table[hash & static_cast<uint32_t>(_last)].get()) {
      __builtin_prefetch(&entry->_key);
    }
  }
  Ref<THashTableEnum> Keys();
  Ref<THashTableEnum> Values();
  Ref<THashTableEnum> ObjectEnumerator();
  /// The slot where the key lives, or the empty slot where it would go; never a dummy slot.
  int32_t _FindIndex(TextView key) const;
  void _Resize(int32_t newSize);

  /// ValueForKey followed by Insert of the same key, in one hash and one probe: stores `value`
  /// and hands back the value the key held before (null for a new key). The growth check still
  /// comes first, and a lookup finds the same value in either slot array, so the table ends
  /// exactly as after the two calls.
  Ref<Object> Exchange(TextView key, Ref<Object> value);
  /// Exchange for a key whose Hash is already known: Partition takes its zone key's hash from
  /// the column part's.
  Ref<Object> Exchange(TextView key, uint32_t hash, Ref<Object> value);
  /// Exchange for a key whose Hash is known, told apart from the other keys of that hash by
  /// `isKey(storedKey)`, which is asked only about entries of that hash (so that the caller
  /// compares its key however it holds it), and written by `writeKey(text)`, which replaces
  /// the text, into the key of the entry a new key gets: the same growth, probe and result.
  /// Inline, for Partition's call for every shape: as a call, its value and result would pass
  /// through memory and the entry be filled by another call.
  template <class IsKey, class WriteKey>
  [[gnu::always_inline]] Ref<Object> ExchangeForHash(uint32_t hash, IsKey&& isKey,
                                                     WriteKey&& writeKey, Ref<Object> value) {
    ++_version;
    GrowIfHalfFull();
    const uint32_t mask = static_cast<uint32_t>(_last);
    Ref<TEntry>* const slots = _table.data();
    uint32_t* const hashes = _hashes.data();
    uint32_t index = hash & mask;
    uint32_t shifted = hash;
    for (;;) {
      TEntry* const entry = slots[index].get();
      if (entry == nullptr) break;
      if (hashes[index] == hash && isKey(entry->_key) &&
          (!entry->_key.empty() || entry != Dummy())) {
        return std::exchange(entry->_value, std::move(value));
      }
      index = NextSlot(index, shifted, mask);
    }
    Ref<TEntry> entry = TakeEntry();
    writeKey(entry->_key);
    entry->_value = std::move(value);
    slots[index] = std::move(entry);
    hashes[index] = hash;
    ++_count;
    return nullptr;
  }
  /// One key of a Refill: its hash, the value the filing's last Exchange of it stored, and an
  /// entry of this table that holds the same key now, if the caller knows one (else null).
  /// Refill sets `entry` to the entry the key then has.
  struct RefillKey {
    uint32_t hash;
    TEntry* entry;
    Object* value;
  };
  /// Clear followed by a whole filing of Exchanges, told by its distinct keys in the order of
  /// their first Exchange, and by whether any Exchange came after the last key's first (its
  /// growth check may grow the table once more): the same slots, keys, values and size as
  /// those calls leave, at the cost of one placement per key. The slots depend on nothing else:
  /// a key's later Exchanges change only its value, and each growth comes at the first call
  /// after the count passes half the slots. A key keeps the entry given with it when nothing
  /// but this table holds that entry, its key rewritten only where `isKey(k, key)` says it is
  /// no longer key k; any other key gets a new entry, its key written by `writeKey(k, text)`.
  /// Entries held elsewhere leave the table as Clear lets them go, with their keys and values.
  /// The values the table lets go of are let go of once the keys are in place, so a value whose
  /// destruction changes the table changes the refilled one. The keys must be distinct, and
  /// each given entry one of this table's, given once. With `tasks`, the given entries are
  /// looked at, and the slots filled, over its threads: `isKey` must allow calls on several
  /// threads at once. The keys' values may come later: `beforeCheck()` is called once before
  /// any value is read, and with `tasks` that run side by side, on one of its threads while the
  /// slots are planned; it may hand out tasks of its own, and must not throw.
  template <class IsKey, class WriteKey, class BeforeCheck = void (*)()>
  void Refill(
      std::span<RefillKey> keys, bool exchangeAfterLast, IsKey&& isKey, WriteKey&& writeKey,
      TaskScheduler* tasks = nullptr, BeforeCheck&& beforeCheck = [] {}) {
    const uint16_t leaving = _epoch;
    const uint16_t entering = leaving == UINT16_MAX ? 1 : static_cast<uint16_t>(leaving + 1);
    _refillTaken.clear();
    ReserveRoom(_refillTaken, keys.size());
    _refillReplaced.clear();
    ReserveRoom(_refillReplaced, keys.size());
    ReserveRoom(_refillTodo, keys.size());
    _refillTodo.resize(keys.size());
    ReserveRoom(_refillTodoAt, keys.size());
    _refillTodoAt.resize(keys.size());
    const size_t blocks = (keys.size() + REFILL_BLOCK - 1) / REFILL_BLOCK;
    ReserveRoom(_refillTodoCount, blocks);
    _refillTodoCount.resize(blocks);
    // First what each key's entry needs, over `tasks`: each block reads its keys' entries and
    // marks the ones kept, and lists the keys with something left to do, and nothing else.
    // The entries lie in no order the keys follow.
    const bool fetchAhead = keys.size() >= REFILL_FETCH_FROM;
    const auto checkBlock = [&](size_t begin, size_t end) {
      uint32_t* const listed = &_refillTodoAt[begin];
      uint32_t listedCount = 0;
      for (size_t at = begin; at < end; ++at) {
        if (fetchAhead && at + REFILL_AHEAD < end && keys[at + REFILL_AHEAD].entry != nullptr) {
          __builtin_prefetch(keys[at + REFILL_AHEAD].entry, 1);
        }
        TEntry* const entry = keys[at].entry;
        uint8_t todo = NEW_ENTRY;
        if (entry != nullptr && entry->_epoch == leaving && entry->RefCount() == 1) {
          todo = isKey(at, static_cast<const Text&>(entry->_key)) ? 0 : NEW_KEY;
          todo |= entry->_value.get() != keys[at].value ? NEW_VALUE : 0;
          entry->_epoch = entering;
        }
        _refillTodo[at] = todo;
        // Written whatever the key needs, and counted only if it needs something: no branch.
        listed[listedCount] = static_cast<uint32_t>(at);
        listedCount += todo != 0;
      }
      _refillTodoCount[begin / REFILL_BLOCK] = listedCount;
    };
    const auto checkBlocks = [&checkBlock](int32_t begin, int32_t end) {
      // One call may bring several blocks, when the check is not spread.
      for (size_t at = static_cast<size_t>(begin); at < static_cast<size_t>(end);
           at += REFILL_BLOCK) {
        checkBlock(at, std::min(at + REFILL_BLOCK, static_cast<size_t>(end)));
      }
    };
    _refillRenewed.clear();
    // The check, and what comes before it, on another thread when the tasks run side by side;
    // else begun over the threads once what comes before it is done.
    const int32_t count = static_cast<int32_t>(keys.size());
    const auto checkBeside = [&] {
      beforeCheck();
      ForBlocks(tasks, count, REFILL_BLOCK, checkBlocks);
    };
    TaskBeside checkingBeside(tasks, checkBeside);
    std::optional<BlocksUnderway<decltype(checkBlocks)>> checking;
    if (!checkingBeside.Started()) {
      beforeCheck();
      checking.emplace(tasks, count, REFILL_BLOCK, checkBlocks);
    }
    const auto finishChecking = [&] {
      checkingBeside.Finish();
      if (checking) checking->Finish();
    };
    // A table refilled at the size it has keeps its arrays.
    std::vector<Ref<TEntry>> slots;
    std::vector<uint32_t> hashes;
    try {
      // While the tasks' threads check the entries, this one plans the slots: the plan reads
      // only the keys' hashes and the entries given with them, which neither the check nor what
      // comes before it writes.
      const int32_t size = PlanRefill(keys, exchangeAfterLast);
      finishChecking();
      for (size_t block = 0; block < _refillTodoCount.size(); ++block) {
        const uint32_t* const listed = &_refillTodoAt[block * REFILL_BLOCK];
        const uint32_t listedCount = _refillTodoCount[block];
        for (uint32_t n = 0; n < listedCount; ++n) {
          // The values are objects in no order the keys follow, and each gains a count.
          if (fetchAhead && n + REFILL_AHEAD < listedCount) {
            const RefillKey& ahead = keys[listed[n + REFILL_AHEAD]];
            __builtin_prefetch(ahead.value, 1);
            if (ahead.entry != nullptr) __builtin_prefetch(ahead.entry, 1);
          }
          const size_t done = listed[n];
          const uint8_t todo = _refillTodo[done];
          RefillKey& key = keys[done];
          if (todo & NEW_ENTRY) {
            _refillRenewed.push_back({done, PlannedEntry(done, key.entry)});
            key.entry = TakeEntry().Detach();
            _refillTaken.push_back(key.entry);
            key.entry->_epoch = entering;
          }
          TEntry* const entry = key.entry;
          if (todo & (NEW_ENTRY | NEW_KEY)) writeKey(done, entry->_key);
          if (todo & (NEW_ENTRY | NEW_VALUE)) {
            // The value replaced is let go of only once the table is whole again.
            if (Object* const replaced = entry->_value.Detach())
              _refillReplaced.push_back(replaced);
            entry->_value = Ref<Object>(key.value);
          }
        }
      }
      ReplanRenewed(keys);
      if (size != _last + 1) {
        slots = TakeSlots(size);
        hashes = TakeHashes(size);
      }
    } catch (...) {
      finishChecking();
      // The table keeps its slots and entries, with whatever keys and values were written:
      // the entries kept go back to its epoch, the new ones are let go, and `keys` name
      // entries no longer.
      for (size_t k = 0; k < keys.size(); ++k) {
        if (!(_refillTodo[k] & NEW_ENTRY)) keys[k].entry->_epoch = leaving;
      }
      for (TEntry* taken : _refillTaken) taken->Release();
      _refillTaken.clear();
      ReleaseReplaced();
      throw;
    }
    PlaceRefill(keys.size(), std::move(slots), std::move(hashes), entering, tasks);
  }
  /// _FindIndex for a key whose Hash is already known. Always inlined: a frame of the demo makes
  /// thousands of lookups, and the call would be a good part of each.
  [[gnu::always_inline]] int32_t _FindIndex(TextView key, uint32_t hash) const {
    const uint32_t mask = static_cast<uint32_t>(_last);
    const uint32_t keyHash = hash;
    const Ref<TEntry>* const slots = _table.data();
    const uint32_t* const hashes = _hashes.data();
    uint32_t index = hash & mask;
    for (;;) {
      const TEntry* entry = slots[index].get();
      if (entry == nullptr) break;
      // The dummy's key is empty, so only the empty key needs the identity test, and it comes
      // last: the dummy must not match the empty key.
      if (hashes[index] == keyHash && SameUnits(entry->_key, key) &&
          (!key.empty() || entry != Dummy())) {
        break;
      }
      index = NextSlot(index, hash, mask);
    }
    return static_cast<int32_t>(index);
  }
  /// Whether a stored key and a looked-up one have the same code units. The keys reaching it
  /// have equal hashes, so they are nearly always equal, and zone keys are 3 to 7 units long:
  /// they are compared four units (or two) at a time, the last group overlapping the one before
  /// it, in a few instructions where a unit-by-unit loop takes many. Every load lies inside both
  /// keys.
  static bool SameUnits(const Text& stored, TextView key) {
    const size_t n = key.size();
    if (stored.size() != n) return false;
    const char16_t* const a = stored.data();
    const char16_t* const b = key.data();
    if (n >= 4 && n <= 8) {
      // Two groups, no loop: the keys of a screen-sized world ("25:18") are all up to 7 units,
      // and the loop below would cost each of them its counter and branch.
      return Units<uint64_t>(a) == Units<uint64_t>(b) &&
             Units<uint64_t>(a + n - 4) == Units<uint64_t>(b + n - 4);
    }
    if (n > 8) {
      for (size_t k = 0; k + 4 < n; k += 4) {
        if (Units<uint64_t>(a + k) != Units<uint64_t>(b + k)) return false;
      }
      return Units<uint64_t>(a + n - 4) == Units<uint64_t>(b + n - 4);
    }
    if (n >= 2) {
      return Units<uint32_t>(a) == Units<uint32_t>(b) &&
             Units<uint32_t>(a + n - 2) == Units<uint32_t>(b + n - 2);
    }
    return n == 0 || a[0] == b[0];
  }
  /// The code units from `at` on, as many as fill a Word, read as one.
  template <class Word>
  static Word Units(const char16_t* at) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  /// The 32-bit key hash: for each code unit, h = h * HASH_PRIME (mod 2^32), then h ^= unit.
  static constexpr uint32_t Hash(TextView key) { return HashOn(0, key); }
  /// Hash continued over more units: HashOn(Hash(a), b) == Hash(a + b).
  static constexpr uint32_t HashOn(uint32_t h, TextView more) {
    for (char16_t unit : more) h = HashStep(h, unit);
    return h;
  }
  static constexpr uint32_t HashStep(uint32_t h, char16_t unit) { return (h * HASH_PRIME) ^ unit; }
  /// The slot a probe visits after `index`: the fixed sequence that decides where every key
  /// lives, and so the order of the walks. `shifted` starts as the key's hash and gives up
  /// HASH_SHIFT bits at each step, so that the high bits steer the probe once the low ones
  /// have chosen the first slot.
  static constexpr uint32_t NextSlot(uint32_t index, uint32_t& shifted, uint32_t mask) {
    shifted >>= HASH_SHIFT;
    return (5 * index + 1 + shifted) & mask;
  }
  /// The shared dummy entry: empty key, null value, told apart by identity alone. Made on first
  /// use (every table's construction uses it) and never destroyed, so it outlives every table,
  /// the ones destroyed at program exit included.
  static TEntry* Dummy() {
    static TEntry* const dummy = MakeDummy();
    return dummy;
  }
  /// True when `entry` is neither null nor the dummy: the slot holding it is live.
  static bool IsLive(const TEntry* entry) { return entry != nullptr && entry != Dummy(); }
  /// A number that every operation changing the table's keys or values moves on: a record
  /// made beside the table (the zone filing) tells by it whether the table is still the one
  /// it describes.
  uint64_t Version() const { return _version; }

  /// Index of the last slot, which is also the index mask: slot count - 1.
  int32_t last() const { return _last; }
  /// Filled slots: live entries plus dummies.
  int32_t count() const { return _count; }
  int32_t dummies() const { return _dummies; }
  /// The slots in slot order, each empty (null), the dummy or a live entry.
  const std::vector<Ref<TEntry>>& slots() const { return _table; }

 private:
  // The walks (hash_table_enum.h) read the slots and their bounds afresh at every step.
  friend class THashTableEnum;

  /// Where this table's entries live. Declared before the slots, so that it outlasts them when
  /// the table goes. The zone table is cleared and refilled every frame, and its entries then
  /// take the same places again, in the same order: a steady frame makes no entry on the heap.
  EntryPool _entries;
  /// The entries a Clear or Refill let go of that nothing else held, in the order of their
  /// places: each still in its place with its count of one, its value let go, for TakeEntry to
  /// hand out again before it takes a place of the pool, so that a frame that files its zones
  /// anew does not construct and destroy an entry for nearly every zone. The first
  /// _sparesTaken of them are handed out already.
  std::vector<TEntry*> _spares;
  size_t _sparesTaken = 0;
  int32_t _last = 0;
  int32_t _count = 0;
  int32_t _dummies = 0;
  std::vector<Ref<TEntry>> _table;
  /// Beside each filled slot, the hash of its key (for a dummy, of the key removed there), and
  /// nothing to go by beside an empty one: a probe passes the slots of other keys by their
  /// hashes alone, without a look at their entries, which lie elsewhere, and growth places the
  /// entries without hashing their keys again or reading them at all.
  std::vector<uint32_t> _hashes;
  /// Moves on at every Clear, from 1 to 65535 and round again. Every entry in the table carries
  /// the epoch it went in at, and Remove and Clear set it to 0 as the entry leaves: Clear finds
  /// the table's entries by walking the pool in order instead of the slots, whose entries lie
  /// in no order the caches could follow.
  uint16_t _epoch = 1;
  /// Slot arrays that Clear and growth emptied, every slot null, kept for the next array of the
  /// same size: the zone table goes through the same sizes every frame, and a steady frame then
  /// makes no slot array at all. At most one array of each size, so they never hold more than
  /// twice the largest array the table reached.
  std::vector<std::vector<Ref<TEntry>>> _spareSlots;
  std::vector<std::vector<uint32_t>> _spareHashes;
  uint64_t _version = 0;
  /// A slot of Refill's plan: the entry of the key placed there and the key's hash, so that
  /// growth and the placing read the plan in order and nothing else. The entry is 0 for none,
  /// or the address of the entry given with the key, or for a key given none its place shifted
  /// left and PLANNED_KEY: the plan is made before the new entries are, which then take the
  /// place of what it holds for their keys. The plan's
  /// arrays, like the other working arrays below, are kept for their capacity.
  struct PlannedSlot {
    uintptr_t entry;
    uint32_t hash;
  };
  static constexpr uintptr_t PLANNED_KEY = 1;
  static uintptr_t PlannedEntry(size_t key, const TEntry* given) {
    return given != nullptr ? reinterpret_cast<uintptr_t>(given)
                            : static_cast<uintptr_t>(key) << 1 | PLANNED_KEY;
  }
  std::vector<PlannedSlot> _plan;
  std::vector<PlannedSlot> _planGrown;
  /// How far ahead Refill fetches the entries and slots it will write, from how many keys on:
  /// below that they stay in the caches, and fetching would be all it added.
  static constexpr size_t REFILL_AHEAD = 32;
  static constexpr size_t REFILL_FETCH_FROM = 4096;
  /// The blocks of keys, and of slots, that Refill hands out over its tasks.
  static constexpr int32_t REFILL_BLOCK = 4096;
  /// What Refill must still do for a key, beside keeping its entry as it is.
  static constexpr uint8_t NEW_ENTRY = 1;
  static constexpr uint8_t NEW_KEY = 2;
  static constexpr uint8_t NEW_VALUE = 4;
  /// The entries a Refill took new, to let go of should it fail, and the values its kept
  /// entries no longer hold, to let go of at its end.
  std::vector<TEntry*> _refillTaken;
  std::vector<Object*> _refillReplaced;
  /// The keys of a Refill that have a new entry, with what the plan holds for them.
  struct RenewedKey {
    size_t key;
    uintptr_t planned;
  };
  std::vector<RenewedKey> _refillRenewed;
  /// Per key of a Refill, what it must still do (NEW_ENTRY, NEW_KEY, NEW_VALUE); per block of
  /// keys, from the block's first place on, the keys that must do something, and their count.
  std::vector<uint8_t> _refillTodo;
  std::vector<uint32_t> _refillTodoAt;
  std::vector<uint32_t> _refillTodoCount;

  static TEntry* MakeDummy();
  void GrowIfHalfFull() {
    // Dummies count as filled: they lengthen probes just as live entries do.
    if (_count > (_last >> 1)) [[unlikely]] {
      _Resize((_last + 1) * 2);
    }
  }
  /// A new entry in the table's pool, with the empty key and a null value, held by the caller
  /// alone: a spare when there is one, its count passing to the caller.
  Ref<TEntry> TakeEntry() {
    if (_sparesTaken < _spares.size()) {
      TEntry* const spare = _spares[_sparesTaken++];
      spare->_key.clear();
      spare->_epoch = _epoch;
      return Ref<TEntry>::Adopt(spare);
    }
    TEntry* const entry = new (_entries.Take()) TEntry;
    entry->_pooled = true;
    entry->_epoch = _epoch;
    return Ref<TEntry>(entry);
  }
  /// The end of a Clear or Refill, the table already whole: the old slot arrays (empty for
  /// none) let go of and kept, the dummy's `dummies` counts and the counts of the entries of
  /// epoch `leaving` given back.
  void LetGoOf(std::vector<Ref<TEntry>>&& old, std::vector<uint32_t>&& oldHashes, int32_t dummies,
               uint16_t leaving);
  /// The spares not handed out destroyed.
  void ReleaseSpares();
  /// Gives back the table's count of every entry of the pool that went in at `epoch`: an entry
  /// nothing else holds becomes a spare.
  void ReleaseEntriesOf(uint16_t epoch);
  /// An array of `size` empty slots, and one of `size` hashes: kept ones of that size when
  /// there are, else new ones.
  std::vector<Ref<TEntry>> TakeSlots(int32_t size);
  std::vector<uint32_t> TakeHashes(int32_t size);
  /// Keeps an array whose every slot is null for TakeSlots, and one of hashes for TakeHashes.
  void KeepSlots(std::vector<Ref<TEntry>>&& emptied);
  void KeepHashes(std::vector<uint32_t>&& unused);
  /// Where a Refill's keys go: _plan, of the size returned, slot by slot. The growing table
  /// is planned in _plan and _planGrown, which take turns.
  int32_t PlanRefill(std::span<const RefillKey> keys, bool exchangeAfterLast);
  /// Puts the new entries of the keys in _refillRenewed where the plan holds what it had for
  /// them.
  void ReplanRenewed(std::span<const RefillKey> keys);
  /// Lets go of the values a Refill replaced. Their destruction may change the table: the list
  /// is emptied first.
  void ReleaseReplaced();
  /// Refill's end, once every one of its `count` keys has its entry: the planned slots, in `fresh`
  /// and `freshHashes` (or in the table's own arrays when those are empty), and the entries the
  /// table held that no key kept let go.
  void PlaceRefill(size_t count, std::vector<Ref<TEntry>>&& fresh,
                   std::vector<uint32_t>&& freshHashes, uint16_t entering, TaskScheduler* tasks);
  /// Puts a new entry for `key` (whose Hash is `hash`) and `value` into the empty slot `index`.
  void Fill(int32_t index, TextView key, uint32_t hash, Ref<Object> value);
};

}  // namespace polyglow
