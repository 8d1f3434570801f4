// Walks over a THashTable's live slots in ascending slot order: its entries, keys or values.
// For each over a collection: ObjectEnumerator once, then NextObject while HasNext is true.
#pragma once

#include <cstdint>

#include "containers/hash_table.h"
#include "platform/object.h"

namespace polyglow {

/// A text as a counted object, for places that hand out objects: the keys walk yields one per
/// key, a copy of the entry's key. Entries keep their keys as plain texts, so that a zone key
/// lives inside its entry with no allocation of its own; the copy is made only when a caller
/// walks the keys, which no frame does.
class POLYGLOW_API TText final : public Object {
 public:
  explicit TText(TextView text) : text(text) {}
  const Text text;
};

/// Walks the entries; the base of the key and value walks. While `_ht` is set, slot `_i` of
/// the table is live and is the one the next NextObject hands out; the walk holds the table
/// until the last item has gone, then lets go of it.
///
/// A walk whose table changed under it (Insert, Remove, Clear, growth) goes on over the table's
/// current slot array: each step reads the array and `_last` afresh, so it never reads outside
/// the array and never yields an empty slot or the dummy. When slot `_i` is no longer live the
/// step moves on to the next live slot at a higher index; entries the change moved to lower
/// slots are not seen, and an entry moved to a higher one may be seen twice. When no live slot
/// is left at or after `_i`, that NextObject returns null and the walk is finished, though
/// HasNext was true before it.
class POLYGLOW_API THashTableEnum : public Object {
 public:
  Ref<THashTable> _ht;
  int32_t _i = 0;

  /// Whether a NextObject is to come (it may still find the table changed and return null).
  bool HasNext() const { return _ht != nullptr; }
  /// The next item. On a finished walk, and on a plainly constructed one, it returns null and
  /// the walk stays finished.
  Ref<Object> NextObject();
  /// The walk itself, so that a partly used walk goes on from where it stood.
  THashTableEnum* ObjectEnumerator() { return this; }

  /// Positions a new walk on the first live slot of `table`, or finishes it.
  void Start(THashTable* table);

 protected:
  /// What a live entry yields: the entry itself here, its key or value in the subclasses.
  virtual Ref<Object> ItemOf(TEntry* entry);

 private:
  /// Moves `_i` to the first live slot at or after it, or lets go of the table when none is.
  void Settle();
};

/// Yields each key as a new TText.
class POLYGLOW_API THashKeysEnum final : public THashTableEnum {
 protected:
  Ref<Object> ItemOf(TEntry* entry) override;
};

/// Yields each value, null values included.
class POLYGLOW_API THashValuesEnum final : public THashTableEnum {
 protected:
  Ref<Object> ItemOf(TEntry* entry) override;
};

}  // namespace polyglow
