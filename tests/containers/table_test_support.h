// Helpers shared by the table tests: ASCII keys, keys that land in chosen slots, and a value
// class whose objects tell the test which one it holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "containers/hash_table.h"
#include "platform/object.h"

namespace table_test {

inline polyglow::Text U(std::string_view ascii) {
  return polyglow::Text(ascii.begin(), ascii.end());
}

/// A stored value that knows its number.
class Tag final : public polyglow::Object {
 public:
  explicit Tag(int id) : id(id) {}
  const int id;
};

/// The hash, written out again from its definition rather than taken from the table.
inline uint32_t ReferenceHash(polyglow::TextView key) {
  uint64_t h = 0;
  for (char16_t unit : key) h = ((h * 108301u) % 4294967296u) ^ static_cast<uint64_t>(unit);
  return static_cast<uint32_t>(h);
}

/// The first `n` slots the probe of `key` tries in a table of `slots` slots.
inline std::vector<uint32_t> ProbeSequence(polyglow::TextView key, uint32_t slots, int n) {
  std::vector<uint32_t> sequence;
  uint32_t h = ReferenceHash(key);
  uint32_t index = h & (slots - 1);
  for (int step = 0; step < n; ++step) {
    sequence.push_back(index);
    h >>= 5;
    index = static_cast<uint32_t>((5ull * index + 1 + h) % 4294967296u) & (slots - 1);
  }
  return sequence;
}

/// A key, distinct from every key in `avoid`, whose probe starts at `slot` in `slots` slots.
inline polyglow::Text KeyStartingAt(uint32_t slot, uint32_t slots,
                                    const std::vector<polyglow::Text>& avoid = {}) {
  for (int n = 0;; ++n) {
    polyglow::Text key = U("k" + std::to_string(n));
    if ((ReferenceHash(key) & (slots - 1)) != slot) continue;
    bool used = false;
    for (const polyglow::Text& other : avoid) used = used || other == key;
    if (!used) return key;
  }
}

/// The slot that holds `key` in `table`, or -1.
inline int SlotOf(const polyglow::THashTable& table, polyglow::TextView key) {
  for (size_t i = 0; i < table.slots().size(); ++i) {
    const polyglow::TEntry* entry = table.slots()[i].get();
    if (polyglow::THashTable::IsLive(entry) && entry->_key == key) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace table_test
