// Walks over a THashTable's live slots in ascending slot order: its entries, keys or values.
// For each over a collection: ObjectEnumerator once, then NextObject while HasNext gives 1.
#pragma once

#include <cstdint>

#include "containers/hash_table.h"
#include "platform/object.h"

/// Walks the entries; the base of the key and value walks. While `_ht` is set, slot `_i` of
/// the table is live and is the one the next NextObject hands out; the walk holds the table
/// until the last item has gone, then lets go of it.
class THashTableEnum : public Object {
 public:
  Ref<THashTable> _ht;
  int32_t _i = 0;

  int32_t HasNext();
  /// The next item. On a finished walk it returns null; a walk whose table changed under it
  /// goes on over the current slot array and never reads outside it or yields the dummy.
  Ref<Object> NextObject();
  /// The walk itself, so that a partly used walk goes on from where it stood.
  THashTableEnum* ObjectEnumerator() { return this; }

  /// Positions a new walk on the first live slot of `table`, or finishes it.
  void Start(THashTable* table);

 protected:
  /// What a live entry yields: the entry itself here, its key or value in the subclasses.
  virtual Ref<Object> ItemOf(TEntry* entry);
};

class THashKeysEnum final : public THashTableEnum {
 protected:
  Ref<Object> ItemOf(TEntry* entry) override;
};

class THashValuesEnum final : public THashTableEnum {
 protected:
  Ref<Object> ItemOf(TEntry* entry) override;
};
