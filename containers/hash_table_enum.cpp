#include "containers/hash_table_enum.h"

namespace polyglow {

Ref<Object> THashTableEnum::NextObject() {
  if (!_ht) return nullptr;
  // On an unchanged table slot _i is live and this costs one test; on a changed one it finds
  // the next live slot of the current array, or finishes the walk.
  Settle();
  if (!_ht) return nullptr;
  // The item is taken before the walk moves on: letting go of the table at the end may destroy
  // it together with the entry.
  Ref<Object> item = ItemOf(_ht->_table[_i].get());
  ++_i;
  Settle();
  return item;
}

void THashTableEnum::Start(THashTable* table) {
  _ht = table;
  _i = 0;
  if (_ht) Settle();
}

Ref<Object> THashTableEnum::ItemOf(TEntry* entry) { return Ref<Object>(entry); }

void THashTableEnum::Settle() {
  const int32_t last = _ht->_last;
  const std::vector<Ref<TEntry>>& slots = _ht->_table;
  for (; _i <= last; ++_i) {
    if (THashTable::IsLive(slots[_i].get())) return;
  }
  _ht = nullptr;
}

Ref<Object> THashKeysEnum::ItemOf(TEntry* entry) { return MakeRef<TText>(entry->_key); }

Ref<Object> THashValuesEnum::ItemOf(TEntry* entry) { return entry->_value; }

}  // namespace polyglow
