// Zone of a coordinate and the zone keys.

#include "shapes/zone.h"

#include <cstdint>
#include <limits>

int32_t ZoneIndex(float coordinate, int32_t size) {
  const double quotient = static_cast<double>(coordinate) / size;
  constexpr int32_t highest = std::numeric_limits<int32_t>::max() - 1;
  constexpr int32_t lowest = std::numeric_limits<int32_t>::min() + 1;
  // Converting a double outside the Int range is undefined, so infinities and huge
  // coordinates are clamped first; NaN fails every comparison and is caught by the first.
  if (quotient != quotient) return 0;
  if (quotient >= highest) return highest;
  if (quotient <= lowest) return lowest;
  return static_cast<int32_t>(quotient);
}

namespace {

/// Writes `value` in decimal at `out`: a minus sign when negative, no leading zeros.
uint32_t WriteDecimal(int32_t value, char16_t* out) {
  // The magnitude in unsigned arithmetic, which holds -INT32_MIN as well.
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char16_t reversed[10];
  uint32_t digits = 0;
  do {
    reversed[digits++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  uint32_t length = 0;
  if (value < 0) out[length++] = u'-';
  while (digits != 0) out[length++] = reversed[--digits];
  return length;
}

}  // namespace

ZoneKey::ZoneKey(int32_t column, int32_t row) {
  length_ = WriteDecimal(column, units_.data());
  units_[length_++] = u':';
  length_ += WriteDecimal(row, units_.data() + length_);
}
