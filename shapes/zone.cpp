// Zone numbers of four or more digits, and the filter of the zones filed.

#include "shapes/zone.h"

#include <algorithm>
#include <bit>
#include <cstdint>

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

uint64_t FiledZones::everyClass_ = ~uint64_t{0};

void FiledZones::Start() {
  table_ = nullptr;
  // Eight bits a slot: the slot count is a power of two, and so is the class count.
  const uint32_t classBits = std::max<uint32_t>(kFewestClassBits, std::bit_width(lastSlots_) + 2);
  shift_ = 32 - classBits;
  storage_.assign(size_t{1} << (classBits - 6), 0);
  words_ = storage_.data();
}

void FiledZones::Finish(const THashTable& table) {
  lastSlots_ = static_cast<uint32_t>(table._last) + 1;
  table_ = &table;
}

void FiledZones::Release() { *this = FiledZones(); }

const FiledZones& FiledZones::Everything() {
  static const FiledZones everything;
  return everything;
}
