// Zone numbers of four or more digits.

#include "shapes/zone.h"

#include <cstdint>

namespace polyglow {

uint32_t ZoneNumber::WriteLongDecimal(uint32_t magnitude, char16_t* out) {
  char16_t reversed[10];
  uint32_t digits = 0;
  do {
    reversed[digits++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (uint32_t n = 0; n < digits; ++n) out[n] = reversed[digits - 1 - n];
  return digits;
}

}  // namespace polyglow
