// THashTable: text keys to counted objects, by open addressing in a power-of-two slot array.
//
// A slot is empty (null), live (an entry of its own) or a dummy (the one shared dummy entry,
// left where a key was removed). The probe sequence and the growth rule are fixed: they decide
// the slot order in which the walks (hash_table_enum.h) hand out the entries.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

class THashTableEnum;

/// One stored pair. The table's own entry objects are what the entry walk hands out.
class TEntry final : public Object {
 public:
  Text _key;
  Ref<Object> _value;
};

class THashTable final : public Object {
 public:
  static constexpr int32_t INIT_SIZE = 256;
  static constexpr uint32_t HASH_SHIFT = 5;
  static constexpr uint32_t HASH_PRIME = 108301;

  /// Index of the last slot, which is also the index mask: slot count - 1.
  int32_t _last = 0;
  /// Filled slots: live entries plus dummies.
  int32_t _count = 0;
  int32_t _dummies = 0;
  std::vector<Ref<TEntry>> _table;

  /// A new table: INIT_SIZE empty slots.
  THashTable();
  ~THashTable() override;

  // Operations, in the class's slot order.

  /// Empties the table into a fresh array of INIT_SIZE slots.
  void Clear();
  int32_t Contains(TextView key);
  /// Stores `value` (null allowed) under `key`, replacing the value of an equal key. Grows the
  /// table first, on every call, when more than half of the slots are filled.
  void Insert(TextView key, Ref<Object> value);
  /// 1 when no live entry exists.
  int32_t IsEmpty();
  /// Leaves the dummy entry in the key's slot; 1 when the key was there, else 0.
  int32_t Remove(TextView key);
  /// The value stored under `key`, or null; a lookup hashes once and allocates nothing.
  Object* ValueForKey(TextView key);
  Ref<THashTableEnum> Keys();
  Ref<THashTableEnum> Values();
  Ref<THashTableEnum> ObjectEnumerator();
  /// The slot where the key lives, or the empty slot where it would go; never a dummy slot.
  int32_t _FindIndex(TextView key);
  void _Resize(int32_t newSize);

  /// The 32-bit key hash: for each code unit, h = h * HASH_PRIME (mod 2^32), then h ^= unit.
  static uint32_t Hash(TextView key);
  /// The shared dummy entry: empty key, null value, told apart by identity alone.
  static TEntry* Dummy();
};
