#include "containers/hash_table.h"

#include <algorithm>
#include <new>
#include <utility>

#include "containers/hash_table_enum.h"

namespace polyglow {

TEntry* THashTable::MakeDummy() {
  // The one count taken here is never given back: slots retain and release the dummy like any
  // entry, and it must never reach zero, not even while the tables of static storage are torn
  // down at exit.
  TEntry* dummy = new TEntry;
  dummy->Retain();
  return dummy;
}

THashTable::THashTable() {
  Dummy();
  Clear();
}

THashTable::~THashTable() { ReleaseSpares(); }

namespace {

// Clear gives back the values of the entries it finds this many entries after fetching them.
constexpr size_t VALUES_AHEAD = 8;

// Empties the slots and hands each live entry, with the slot's count and index, to `take`, in
// slot order; the dummy's counts are given back. The filled slots are gathered first, a block
// of slots at a time, by a loop that does not branch on whether a slot is filled: about half of
// them are, in an order no branch predictor learns, and a branch there cost a misprediction
// every other slot.
template <class Take>
[[gnu::always_inline]] inline void TakeLiveEntries(std::vector<Ref<TEntry>>& slots,
                                                   const TEntry* dummy, Take&& take) {
  constexpr size_t BLOCK = 256;
  uint32_t filled[BLOCK];
  for (size_t start = 0; start < slots.size(); start += BLOCK) {
    const size_t end = std::min(slots.size(), start + BLOCK);
    size_t count = 0;
    for (size_t k = start; k < end; ++k) {
      filled[count] = static_cast<uint32_t>(k);
      count += slots[k] != nullptr;
    }
    for (size_t n = 0; n < count; ++n) {
      TEntry* const entry = slots[filled[n]].Detach();
      if (entry == dummy) [[unlikely]] {
        entry->Release();
        continue;
      }
      take(entry, filled[n]);
    }
  }
}

}  // namespace

void THashTable::Clear() {
  ++_version;
  // The counters and the fresh array are in place before any old entry goes, so a value whose
  // destruction looks at this table finds it consistent.
  std::vector<Ref<TEntry>> fresh = TakeSlots(INIT_SIZE);
  std::vector<uint32_t> freshHashes = TakeHashes(INIT_SIZE);
  std::vector<Ref<TEntry>> old = std::exchange(_table, std::move(fresh));
  std::vector<uint32_t> oldHashes = std::exchange(_hashes, std::move(freshHashes));
  const int32_t dummies = _dummies;
  const uint16_t leaving = _epoch;
  _epoch = _epoch == UINT16_MAX ? 1 : static_cast<uint16_t>(_epoch + 1);
  _last = INIT_SIZE - 1;
  _count = 0;
  _dummies = 0;
  LetGoOf(std::move(old), std::move(oldHashes), dummies, leaving);
}

void THashTable::LetGoOf(std::vector<Ref<TEntry>>&& old, std::vector<uint32_t>&& oldHashes,
                         int32_t dummies, uint16_t leaving) {
  // The slots let go of their entries without touching them: the walk of the pool gives back
  // the entries' counts, and the dummy's come back all at once. The old arrays are kept only
  // now, the table being whole again: keeping one may allocate, and so throw.
  for (Ref<TEntry>& slot : old) slot.Detach();
  KeepSlots(std::move(old));
  KeepHashes(std::move(oldHashes));
  TEntry* const dummy = Dummy();
  for (int32_t k = 0; k < dummies; ++k) dummy->Release();
  ReleaseEntriesOf(leaving);
  // Every entry this table made is a spare now, or gone, or held elsewhere: the next frame's
  // entries are the spares, then the places after them, the ones still held stepped over, so
  // they take the same places in the same order.
  _entries.Rewind();
}

void THashTable::ReleaseSpares() {
  for (size_t k = _sparesTaken; k < _spares.size(); ++k) _spares[k]->Release();
  _spares.clear();
  _sparesTaken = 0;
}

void THashTable::ReleaseEntriesOf(uint16_t epoch) {
  // The spares the last letting go left and no new entry took go first; room for the new ones
  // is made before the walk, so that no push allocates and letting go cannot fail half way.
  // Short of memory, the entries beyond the room are destroyed as any other.
  ReleaseSpares();
  try {
    ReserveRoom(_spares, _entries.Taken());
  } catch (const std::bad_alloc&) {
  }
  const size_t room = _spares.capacity();
  // Each value's count is fetched when its entry is found and given back VALUES_AHEAD entries
  // later: the values (the zone table's shapes) lie in no order the entries follow.
  TEntry* pending[VALUES_AHEAD];
  size_t found = 0;
  const auto leave = [this, room](TEntry* entry) {
    entry->_epoch = 0;
    if (entry->RefCount() == 1 && _spares.size() < room) {
      entry->_value = nullptr;
      _spares.push_back(entry);
      return;
    }
    entry->Release();
  };
  _entries.ForEachTaken([&](void* place) {
    TEntry* const entry = std::launder(static_cast<TEntry*>(place));
    if (entry->_epoch != epoch) return;
    __builtin_prefetch(entry->_value.get(), 1);
    TEntry*& due = pending[found % VALUES_AHEAD];
    if (found >= VALUES_AHEAD) leave(due);
    due = entry;
    ++found;
  });
  for (size_t k = found > VALUES_AHEAD ? found - VALUES_AHEAD : 0; k < found; ++k) {
    leave(pending[k % VALUES_AHEAD]);
  }
}

bool THashTable::Contains(TextView key) const { return _table[_FindIndex(key)] != nullptr; }

void THashTable::Insert(TextView key, Ref<Object> value) {
  ++_version;
  GrowIfHalfFull();
  const uint32_t hash = Hash(key);
  const int32_t index = _FindIndex(key, hash);
  if (TEntry* entry = _table[index].get()) {
    entry->_value = std::move(value);
  } else {
    Fill(index, key, hash, std::move(value));
  }
}

bool THashTable::IsEmpty() const { return _count == _dummies; }

bool THashTable::Remove(TextView key) {
  Ref<TEntry>& slot = _table[_FindIndex(key)];
  if (!slot) return false;
  ++_version;
  // The entry goes when `removed` does, unless something else holds it.
  Ref<TEntry> removed = std::exchange(slot, Ref<TEntry>(Dummy()));
  removed->_epoch = 0;
  ++_dummies;
  return true;
}

Ref<THashTableEnum> THashTable::Keys() {
  Ref<THashTableEnum> walk = MakeRef<THashKeysEnum>();
  walk->Start(this);
  return walk;
}

Ref<THashTableEnum> THashTable::Values() {
  Ref<THashTableEnum> walk = MakeRef<THashValuesEnum>();
  walk->Start(this);
  return walk;
}

Ref<THashTableEnum> THashTable::ObjectEnumerator() {
  Ref<THashTableEnum> walk = MakeRef<THashTableEnum>();
  walk->Start(this);
  return walk;
}

int32_t THashTable::_FindIndex(TextView key) const { return _FindIndex(key, Hash(key)); }

void THashTable::_Resize(int32_t newSize) {
  std::vector<Ref<TEntry>> fresh = TakeSlots(newSize);
  std::vector<uint32_t> freshHashes = TakeHashes(newSize);
  std::vector<Ref<TEntry>> old = std::exchange(_table, std::move(fresh));
  std::vector<uint32_t> oldHashes = std::exchange(_hashes, std::move(freshHashes));
  _last = newSize - 1;
  _dummies = 0;
  const TEntry* const dummy = Dummy();
  const uint32_t mask = static_cast<uint32_t>(_last);
  Ref<TEntry>* const slots = _table.data();
  uint32_t* const hashes = _hashes.data();
  int32_t placed = 0;
  // The new array holds no dummy and no key twice, so the probe _FindIndex makes ends at its
  // first empty slot: no key needs comparing, and no entry is read.
  auto place = [&](TEntry* entry, uint32_t hash) {
    uint32_t index = hash & mask;
    uint32_t shifted = hash;
    while (slots[index]) {
      index = NextSlot(index, shifted, mask);
    }
    slots[index] = Ref<TEntry>::Adopt(entry);
    hashes[index] = hash;
    ++placed;
  };
  // Ascending old-slot order decides which of two colliding entries keeps the nearer slot, and
  // with it the order of every later walk.
  TakeLiveEntries(old, dummy, [&](TEntry* entry, uint32_t k) { place(entry, oldHashes[k]); });
  // Counted in a local: a member written in the loop is stored at every entry, since the slot's
  // assignment might release an object whose destruction could read the table. The dummy is
  // read once, not at every slot. Set before the old arrays are kept, which may throw.
  _count = placed;
  KeepSlots(std::move(old));
  KeepHashes(std::move(oldHashes));
}

int32_t THashTable::PlanRefill(std::span<const RefillKey> keys, bool exchangeAfterLast) {
  constexpr PlannedSlot EMPTY{0, 0};
  const bool fetchAhead = keys.size() >= REFILL_FETCH_FROM;
  int32_t last = INIT_SIZE - 1;
  _plan.assign(INIT_SIZE, EMPTY);
  // A key goes to the first empty slot of its probe: the keys are distinct, so no probe of a
  // filing meets its own key, and a table grown has no dummies.
  const auto place = [](PlannedSlot* plan, uint32_t mask, PlannedSlot key) {
    uint32_t index = key.hash & mask;
    uint32_t shifted = key.hash;
    while (plan[index].entry != 0) index = NextSlot(index, shifted, mask);
    plan[index] = key;
  };
  // _Resize's order: the keys placed again in ascending order of their old slots, gathered
  // first without a branch on whether a slot is filled (half of them are, in no order), into
  // the front of the old plan itself, which each write trails the reading of.
  const auto grow = [&] {
    const int32_t size = (last + 1) * 2;
    _planGrown.assign(static_cast<size_t>(size), EMPTY);
    PlannedSlot* const gathered = _plan.data();
    size_t filled = 0;
    for (const PlannedSlot slot : _plan) {
      gathered[filled] = slot;
      filled += slot.entry != 0;
    }
    const uint32_t mask = static_cast<uint32_t>(size - 1);
    PlannedSlot* const grown = _planGrown.data();
    for (size_t n = 0; n < filled; ++n) {
      // The new slots lie in no order the old ones follow.
      if (fetchAhead && n + REFILL_AHEAD < filled) {
        __builtin_prefetch(&grown[gathered[n + REFILL_AHEAD].hash & mask]);
      }
      place(grown, mask, gathered[n]);
    }
    std::swap(_plan, _planGrown);
    last = size - 1;
  };
  const int32_t count = static_cast<int32_t>(keys.size());
  for (int32_t k = 0; k < count; ++k) {
    const size_t ahead = static_cast<size_t>(k) + REFILL_AHEAD;
    // Each key's first slot fetched ahead (one fetched before a growth is merely wasted).
    if (fetchAhead && ahead < keys.size()) {
      __builtin_prefetch(&_plan[keys[ahead].hash & static_cast<uint32_t>(last)]);
    }
    // The growth check of the key's own Exchange, or of one between it and the key before:
    // once grown, the table is at most half full again until the next key.
    if (k > (last >> 1)) grow();
    const RefillKey& key = keys[static_cast<size_t>(k)];
    place(_plan.data(), static_cast<uint32_t>(last),
          {PlannedEntry(static_cast<size_t>(k), key.entry), key.hash});
  }
  if (exchangeAfterLast && count > (last >> 1)) grow();
  return last + 1;
}

void THashTable::ReplanRenewed(std::span<const RefillKey> keys) {
  const uint32_t mask = static_cast<uint32_t>(_plan.size() - 1);
  const size_t renewed = _refillRenewed.size();
  for (size_t n = 0; n < renewed; ++n) {
    // The slots lie in no order the keys follow.
    if (renewed >= REFILL_FETCH_FROM && n + REFILL_AHEAD < renewed) {
      __builtin_prefetch(&_plan[keys[_refillRenewed[n + REFILL_AHEAD].key].hash & mask], 1);
    }
    const auto& [key, planned] = _refillRenewed[n];
    // The key is on its own probe, as every key of the plan is.
    uint32_t index = keys[key].hash & mask;
    uint32_t shifted = keys[key].hash;
    while (_plan[index].entry != planned) index = NextSlot(index, shifted, mask);
    _plan[index].entry = reinterpret_cast<uintptr_t>(keys[key].entry);
  }
}

void THashTable::PlaceRefill(size_t count, std::vector<Ref<TEntry>>&& fresh,
                             std::vector<uint32_t>&& freshHashes, uint16_t entering,
                             TaskScheduler* tasks) {
  ++_version;
  const bool inPlace = fresh.empty();
  std::vector<Ref<TEntry>>& slots = inPlace ? _table : fresh;
  std::vector<uint32_t>& hashes = inPlace ? _hashes : freshHashes;
  // The slots let go of the entries they held without touching them, as in Clear: the walk of
  // the pool below gives back the counts of those no key kept. A kept entry's count passes to
  // its new slot, and a new entry's own count to its slot, so no count moves and blocks of
  // slots may be filled on any thread. An empty slot's hash is never read.
  ForBlocks(
      tasks, static_cast<int32_t>(slots.size()), REFILL_BLOCK, [&](int32_t begin, int32_t end) {
        for (size_t index = static_cast<size_t>(begin); index < static_cast<size_t>(end); ++index) {
          if (inPlace) slots[index].Detach();
          slots[index] = Ref<TEntry>::Adopt(reinterpret_cast<TEntry*>(_plan[index].entry));
          hashes[index] = _plan[index].hash;
        }
      });
  const int32_t dummies = _dummies;
  const uint16_t leaving = _epoch;
  _epoch = entering;
  _last = static_cast<int32_t>(slots.size()) - 1;
  _count = static_cast<int32_t>(count);
  _dummies = 0;
  _refillTaken.clear();
  // From here as Clear: the table whole before any entry goes. The entries no key kept, and
  // those held elsewhere, are the ones still at the old epoch. In place, the old slots are
  // already the new ones.
  std::vector<Ref<TEntry>> old;
  std::vector<uint32_t> oldHashes;
  if (!inPlace) {
    old = std::exchange(_table, std::move(fresh));
    oldHashes = std::exchange(_hashes, std::move(freshHashes));
  }
  LetGoOf(std::move(old), std::move(oldHashes), dummies, leaving);
  ReleaseReplaced();
}

void THashTable::ReleaseReplaced() {
  std::vector<Object*> replaced = std::exchange(_refillReplaced, {});
  for (Object* value : replaced) value->Release();
  replaced.clear();
  // Kept for its capacity, unless a destruction refilled the table meanwhile.
  if (_refillReplaced.empty()) _refillReplaced = std::move(replaced);
}

Ref<Object> THashTable::Exchange(TextView key, Ref<Object> value) {
  return Exchange(key, Hash(key), std::move(value));
}

Ref<Object> THashTable::Exchange(TextView key, uint32_t hash, Ref<Object> value) {
  ++_version;
  GrowIfHalfFull();
  const int32_t index = _FindIndex(key, hash);
  if (TEntry* entry = _table[index].get()) return std::exchange(entry->_value, std::move(value));
  Fill(index, key, hash, std::move(value));
  return nullptr;
}

namespace {

// The spare arrays of one kind, at most one of each size.
template <class T>
std::vector<T> TakeSpare(std::vector<std::vector<T>>& spares, int32_t size) {
  const size_t wanted = static_cast<size_t>(size);
  for (std::vector<T>& kept : spares) {
    if (kept.size() == wanted) return std::exchange(kept, {});
  }
  return std::vector<T>(wanted);
}

template <class T>
void KeepSpare(std::vector<std::vector<T>>& spares, std::vector<T>&& spare) {
  if (spare.empty()) return;
  std::vector<T>* vacant = nullptr;
  for (std::vector<T>& kept : spares) {
    if (kept.size() == spare.size()) return;
    if (kept.empty()) vacant = &kept;
  }
  if (vacant == nullptr) vacant = &spares.emplace_back();
  *vacant = std::move(spare);
}

}  // namespace

std::vector<uint32_t> THashTable::TakeHashes(int32_t size) { return TakeSpare(_spareHashes, size); }

void THashTable::KeepHashes(std::vector<uint32_t>&& unused) {
  KeepSpare(_spareHashes, std::move(unused));
}

std::vector<Ref<TEntry>> THashTable::TakeSlots(int32_t size) {
  return TakeSpare(_spareSlots, size);
}

void THashTable::KeepSlots(std::vector<Ref<TEntry>>&& emptied) {
  KeepSpare(_spareSlots, std::move(emptied));
}

void THashTable::Fill(int32_t index, TextView key, uint32_t hash, Ref<Object> value) {
  Ref<TEntry> entry = TakeEntry();
  entry->_key.assign(key.data(), key.size());
  _hashes[index] = hash;
  entry->_value = std::move(value);
  _table[index] = std::move(entry);
  ++_count;
}

}  // namespace polyglow
