// The zone grid: the plane cut into zoneWidth x zoneHeight zones, each named by a zone key
// "COLUMN:ROW" in decimal ("0:0", "25:18", "-1:0", "3:-2"; the column first).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "containers/hash_table.h"
#include "platform/object.h"

namespace polyglow {

inline constexpr int32_t zoneWidth = 40;
inline constexpr int32_t zoneHeight = 40;

/// coordinate / size in double, the quotient ZoneIndex truncates. For the grid's zone size of
/// 40 it is the product with the double nearest 1/40, a quarter of a division's time: that
/// double lies above 1/40, so a multiple of 40 still gives its integer, and for every float the
/// truncation, and the comparisons with the integers that ZoneIndex and Partition make, come
/// out as the division's (the tests check all 2^32 floats).
inline double ZoneQuotient(float coordinate, int32_t size) {
  if (size == 40) return static_cast<double>(coordinate) * (1.0 / 40);
  return static_cast<double>(coordinate) / size;
}

/// Column or row of a coordinate: coordinate / size in double, truncated toward zero, so that
/// column 0 covers -40 < x < 40. Defined for every float: NaN gives 0, and quotients beyond
/// what an Int holds are clamped to [INT32_MIN + 1, INT32_MAX - 1], which keeps the neighbour
/// columns i - 1 and i + 1 representable. Inline: Partition and the collision pass call it for
/// every shape of every frame, and with the zone size known the call is only the quotient.
inline int32_t ZoneIndex(float coordinate, int32_t size) {
  const double quotient = ZoneQuotient(coordinate, size);
  constexpr int32_t highest = INT32_MAX - 1;
  constexpr int32_t lowest = INT32_MIN + 1;
  // Converting a double outside the Int range is undefined, so infinities and huge
  // coordinates are clamped first; NaN fails every comparison and is caught by the first.
  if (quotient != quotient) return 0;
  if (quotient >= highest) return highest;
  if (quotient <= lowest) return lowest;
  return static_cast<int32_t>(quotient);
}

/// The decimal digits of a number below 1000, padded with zeros to four code units, and how
/// many of them count.
struct SmallDecimal {
  std::array<char16_t, 4> units;
  uint32_t length;
};

/// 0 .. 999 in decimal, so that writing a zone number of any world up to 40,000 pixels across
/// is one copy of four code units (a table of which a frame reads a few lines).
inline constexpr std::array<SmallDecimal, 1000> smallDecimals = [] {
  std::array<SmallDecimal, 1000> table{};
  for (uint32_t n = 0; n < table.size(); ++n) {
    SmallDecimal& entry = table[n];
    entry.length = n < 10 ? 1 : n < 100 ? 2 : 3;
    for (uint32_t k = entry.length, rest = n; k-- > 0; rest /= 10) {
      entry.units[k] = static_cast<char16_t>(u'0' + rest % 10);
    }
  }
  return table;
}();

/// One column or row number in decimal, written once for all the keys that share it: a
/// minus sign when negative, no leading zeros, at most 11 code units ("-2147483648").
class POLYGLOW_API ZoneNumber {
 public:
  static constexpr uint32_t CAPACITY = 12;

  explicit ZoneNumber(int32_t value) {
    // The magnitude in unsigned arithmetic, which holds -INT32_MIN as well.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
      units_[length_++] = u'-';
      magnitude = 0u - magnitude;
    }
    if (magnitude < smallDecimals.size()) {
      // Four units whatever the length: the ones past it are not part of the number.
      const SmallDecimal& decimal = smallDecimals[magnitude];
      std::memcpy(units_.data() + length_, decimal.units.data(), sizeof decimal.units);
      length_ += decimal.length;
    } else {
      length_ += WriteLongDecimal(magnitude, units_.data() + length_);
    }
  }
  TextView view() const { return TextView(units_.data(), length_); }
  /// All CAPACITY units, the ones past the length included, for copying in one piece.
  const std::array<char16_t, CAPACITY>& units() const { return units_; }
  uint32_t length() const { return length_; }

 private:
  /// The digits of a magnitude of four or more digits.
  static uint32_t WriteLongDecimal(uint32_t magnitude, char16_t* out);

  // Left unset past the digits: the units beyond the length are copied but never read.
  std::array<char16_t, CAPACITY> units_;
  uint32_t length_ = 0;
};

/// A zone key built in place: no heap, at most 23 code units ("-2147483648:-2147483648", the
/// neighbours of the clamped columns included). Partition builds these for the zones whose
/// numbers do not pack, and the broad phase's plain walk for every zone of a block: a key is
/// a column followed by a row copied in one piece.
class ZoneKey {
 public:
  /// No key yet, to be assigned one: the empty text.
  ZoneKey() = default;
  ZoneKey(int32_t column, int32_t row) : ZoneKey(ZoneNumber(column)) { SetRow(ZoneNumber(row)); }
  /// The column part alone, "COLUMN:", for SetRow to complete.
  explicit ZoneKey(const ZoneNumber& column) {
    std::memcpy(units_.data(), column.units().data(), sizeof column.units());
    rowStart_ = column.length();
    units_[rowStart_++] = u':';
    length_ = rowStart_;
  }
  /// Replaces the row: the three keys of a column in a 3 x 3 block share everything before it.
  void SetRow(const ZoneNumber& row) {
    // The row starts at unit 12 at the latest, so all its units fit.
    std::memcpy(units_.data() + rowStart_, row.units().data(), sizeof row.units());
    length_ = rowStart_ + row.length();
  }
  TextView view() const { return TextView(units_.data(), length_); }
  /// "COLUMN:", the part that SetRow keeps.
  TextView columnPart() const { return TextView(units_.data(), rowStart_); }

 private:
  std::array<char16_t, 2 * ZoneNumber::CAPACITY> units_;
  uint32_t rowStart_ = 0;
  uint32_t length_ = 0;
};

/// The lowest and highest numbers whose zone keys pack: every key of two of them has at most
/// 7 units ("-99:999"), every column and row of a world up to 40,000 pixels across.
inline constexpr int32_t LOWEST_PACKED = -99;
inline constexpr int32_t HIGHEST_PACKED = 999;

inline bool PacksInZoneKeys(int32_t value) {
  return value >= LOWEST_PACKED && value <= HIGHEST_PACKED;
}

/// A column or row number that PacksInZoneKeys, with what zone keys need of it, so that one record
/// read by address stands for each: the number's code units packed into a word (unit k in bits 16k
/// to 16k + 15, zeros past the length) and their count; the same for its column part "NUMBER:",
/// with the bits those units take and the part's hash; as the row of a key, its units where they
/// stand in the word that ends at the key's terminating zero (whose last three units they are or
/// end), their bits there and the multipliers that hash them.
struct PackedNumber {
  uint64_t units;
  uint64_t columnPartUnits;
  uint64_t columnPartMask;
  uint64_t rowUnitsAtEnd;
  uint64_t rowMaskAtEnd;
  uint32_t length;
  uint32_t columnPartHash;
  /// The hash's multipliers for the row's second and third units: HASH_PRIME where it has
  /// the unit, else 1.
  uint32_t secondStepPrime;
  uint32_t thirdStepPrime;
};

/// Every number that PacksInZoneKeys, at index number - LOWEST_PACKED (a table of which a frame
/// reads a few lines): one load of a record replaces writing the number's digits, placing its
/// sign, hashing its column part and placing its units for comparing keys.
inline constexpr std::array<PackedNumber, HIGHEST_PACKED - LOWEST_PACKED + 1> packedNumbers = [] {
  std::array<PackedNumber, HIGHEST_PACKED - LOWEST_PACKED + 1> table{};
  for (int32_t value = LOWEST_PACKED; value <= HIGHEST_PACKED; ++value) {
    char16_t units[4] = {};
    uint32_t length = 0;
    if (value < 0) units[length++] = u'-';
    const int32_t magnitude = value < 0 ? -value : value;
    const uint32_t digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : 3;
    for (uint32_t k = digits, rest = magnitude; k-- > 0; rest /= 10) {
      units[length + k] = static_cast<char16_t>(u'0' + rest % 10);
    }
    length += digits;
    PackedNumber& number = table[value - LOWEST_PACKED];
    number.length = length;
    uint32_t hash = 0;
    for (uint32_t k = 0; k < length; ++k) {
      number.units |= uint64_t{units[k]} << (16 * k);
      hash = THashTable::HashStep(hash, units[k]);
    }
    number.columnPartUnits = number.units | (uint64_t{u':'} << (16 * length));
    number.columnPartMask =
        length + 1 == 4 ? ~uint64_t{0} : (uint64_t{1} << (16 * (length + 1))) - 1;
    number.columnPartHash = THashTable::HashStep(hash, u':');
    // A row has 1 to 3 units, which end 3 - length units below the word's top.
    number.rowUnitsAtEnd = number.units << (16 * (3 - length));
    number.rowMaskAtEnd = ~uint64_t{0} << (16 * (3 - length));
    number.secondStepPrime = length >= 2 ? THashTable::HASH_PRIME : 1;
    number.thirdStepPrime = length >= 3 ? THashTable::HASH_PRIME : 1;
  }
  return table;
}();

/// The record of a number that PacksInZoneKeys.
inline const PackedNumber& PackNumber(int32_t value) {
  return packedNumbers[value - LOWEST_PACKED];
}

/// A zone key of at most 7 code units, "COLUMN:ROW" of two numbers that PacksInZoneKeys, held
/// as the records of its two numbers. It is compared with a stored key in registers, never
/// written to memory: a key written piece by piece and then read back in words makes each read
/// wait until the pieces' stores have reached the cache, a stall in every filing that meets a
/// filled zone. The records hold each part ready for comparing, so Partition names a key for
/// each shape at no cost and pays for comparing only where it meets an entry of the key's
/// hash.
class PackedZoneKey {
 public:
  PackedZoneKey(const PackedNumber& column, const PackedNumber& row)
      : column_(&column), row_(&row) {}

  /// Whether `stored` has exactly this key's units: the column part at its start, the row at
  /// its end. Reads `stored` only inside its units and its terminating zero, so a stored key of
  /// any length is safe to compare.
  bool SameAs(const Text& stored) const {
    const uint32_t length = column_->length + 1 + row_->length;
    if (stored.size() != length) return false;
    const char16_t* const at = stored.data();
    if ((Word(at) & column_->columnPartMask) != column_->columnPartUnits) return false;
    // The word of the last three units and the terminating zero: inside every key of 3 units
    // or more, and 0 past the row in both keys.
    return (Word(at + length - 3) & row_->rowMaskAtEnd) == row_->rowUnitsAtEnd;
  }

  /// Makes `text` this key. All 7 units a key can have are copied, a copy of known size that
  /// the compiler makes in two moves, and the text then cut to the key's length: a copy of the
  /// key's own length is a call to memcpy, and a resize would have to provide for growing. The
  /// cut by iterators has no range check. A text holds 7 units in place, so this allocates
  /// nothing. Out of line: inlined in Partition's filing loop it costs the loop registers, and
  /// each shape spills more than the call costs the shapes that change zone.
  [[gnu::noinline]] void AssignTo(Text& text) const {
    // The row starts 32, 48 or 64 bits in. Shifting in two steps keeps every shift below 64
    // and leaves no branch: a row that starts at bit 64 adds nothing to the low word.
    const uint32_t columnPartLength = column_->length + 1;
    const uint32_t rowStart = 16 * columnPartLength;
    const uint64_t low = column_->columnPartUnits | ((row_->units << (rowStart - 1)) << 1);
    const uint64_t high = row_->units >> (64 - rowStart);
    std::array<char16_t, 8> units;
    std::memcpy(units.data(), &low, sizeof low);
    std::memcpy(units.data() + 4, &high, sizeof high);
    text.clear();
    text.append(units.data(), 7);
    text.erase(text.begin() + (columnPartLength + row_->length), text.end());
  }

 private:
  static uint64_t Word(const char16_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  const PackedNumber* column_;
  const PackedNumber* row_;
};

/// THashTable::Hash of the column part "COLUMN:" of a zone key.
inline uint32_t ZoneColumnPartHash(int32_t column) {
  if (PacksInZoneKeys(column)) return PackNumber(column).columnPartHash;
  return THashTable::Hash(ZoneKey(ZoneNumber(column)).columnPart());
}

/// THashTable::HashOn(h, row.view()) with the first units unrolled: rows of a screen-sized world
/// have one or two digits, and the loop over a view costs twice as much for them.
inline uint32_t ZoneHashOnRow(uint32_t h, const ZoneNumber& row) {
  const char16_t* const units = row.units().data();
  const uint32_t length = row.length();
  h = THashTable::HashStep(h, units[0]);
  if (length == 1) return h;
  h = THashTable::HashStep(h, units[1]);
  for (uint32_t k = 2; k < length; ++k) h = THashTable::HashStep(h, units[k]);
  return h;
}

/// ZoneHashOnRow for a packed row, without a branch: the rows of a block differ in length
/// where they pass 9 or 99 and 0, and in the demo's world a row of one digit and one of two
/// are as common. A step past the row's units multiplies by 1 and mixes in a unit of 0, which
/// leaves the hash as it is.
inline uint32_t ZoneHashOnRow(uint32_t h, const PackedNumber& row) {
  h = THashTable::HashStep(h, static_cast<char16_t>(row.units));
  h = (h * row.secondStepPrime) ^ static_cast<char16_t>(row.units >> 16);
  return (h * row.thirdStepPrime) ^ static_cast<char16_t>(row.units >> 32);
}

/// THashTable::Hash of the zone key "COLUMN:ROW".
inline uint32_t ZoneKeyHash(int32_t column, int32_t row) {
  if (PacksInZoneKeys(row)) return ZoneHashOnRow(ZoneColumnPartHash(column), PackNumber(row));
  return ZoneHashOnRow(ZoneColumnPartHash(column), ZoneNumber(row));
}

}  // namespace polyglow
