// The zone grid: the plane cut into zoneWidth x zoneHeight zones, each named by a zone key
// "COLUMN:ROW" in decimal ("0:0", "25:18", "-1:0", "3:-2"; the column first).
#pragma once

#include <array>
#include <cstdint>

#include "platform/object.h"

inline constexpr int32_t zoneWidth = 40;
inline constexpr int32_t zoneHeight = 40;

/// Column or row of a coordinate: coordinate / size in double, truncated toward zero, so that
/// column 0 covers -40 < x < 40. Defined for every float: NaN gives 0, and quotients beyond
/// what an Int holds are clamped to [INT32_MIN + 1, INT32_MAX - 1], which keeps the neighbour
/// columns i - 1 and i + 1 representable.
int32_t ZoneIndex(float coordinate, int32_t size);

/// A zone key built in place: no heap, at most 23 code units ("-2147483647:-2147483647").
class ZoneKey {
 public:
  ZoneKey(int32_t column, int32_t row);
  TextView view() const { return TextView(units_.data(), length_); }

 private:
  std::array<char16_t, 24> units_;
  uint32_t length_ = 0;
};
