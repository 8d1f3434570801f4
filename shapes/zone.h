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
/// columns i - 1 and i + 1 representable. Inline: Partition and the collision pass call it for
/// every shape of every frame, and with the zone size known the call costs only the division.
inline int32_t ZoneIndex(float coordinate, int32_t size) {
  const double quotient = static_cast<double>(coordinate) / size;
  constexpr int32_t highest = INT32_MAX - 1;
  constexpr int32_t lowest = INT32_MIN + 1;
  // Converting a double outside the Int range is undefined, so infinities and huge
  // coordinates are clamped first; NaN fails every comparison and is caught by the first.
  if (quotient != quotient) return 0;
  if (quotient >= highest) return highest;
  if (quotient <= lowest) return lowest;
  return static_cast<int32_t>(quotient);
}

/// A zone key built in place: no heap, at most 23 code units ("-2147483648:-2147483648", the
/// neighbours of the clamped columns included). The collision pass builds 2,709 of these a
/// frame, so the one- and two-digit numbers of a screen-sized world are written inline.
class ZoneKey {
 public:
  ZoneKey(int32_t column, int32_t row) {
    length_ = WriteDecimal(column, units_.data());
    units_[length_++] = u':';
    length_ += WriteDecimal(row, units_.data() + length_);
  }
  TextView view() const { return TextView(units_.data(), length_); }

 private:
  /// Writes `value` in decimal at `out` (a minus sign when negative, no leading zeros) and
  /// returns the number of code units written.
  static uint32_t WriteDecimal(int32_t value, char16_t* out) {
    uint32_t length = 0;
    // The magnitude in unsigned arithmetic, which holds -INT32_MIN as well.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      out[length++] = u'-';
      magnitude = 0u - magnitude;
    }
    if (magnitude < 10) {
      out[length] = static_cast<char16_t>(u'0' + magnitude);
      return length + 1;
    }
    if (magnitude < 100) {
      out[length] = static_cast<char16_t>(u'0' + magnitude / 10);
      out[length + 1] = static_cast<char16_t>(u'0' + magnitude % 10);
      return length + 2;
    }
    return length + WriteLongDecimal(magnitude, out + length);
  }
  /// The digits of a magnitude of three or more digits.
  static uint32_t WriteLongDecimal(uint32_t magnitude, char16_t* out);

  std::array<char16_t, 24> units_;
  uint32_t length_ = 0;
};
