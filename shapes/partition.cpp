// The per-frame partition of the shape chain into zone chains.

#include <array>
#include <cstdint>
#include <cstring>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

Ref<THashTable> zoneTable;

namespace {

// Tables from this many slots on outgrow the caches nearest the core, and Partition fetches
// ahead what filing a shape will touch. Smaller ones stay cached, and the fetching would only
// add instructions.
constexpr int32_t kFetchAheadSlots = 1 << 16;

// Fetches into the cache what filing the shapes ahead will touch, in two stages: in a crowd
// too large for the caches each shape's filing would otherwise wait for the slot its zone
// starts at, the entry in it, and the shape its zone link held, whose count the new link
// gives back. Eight shapes ahead the slot and the old link's shape are asked for, four ahead
// the entry (its slot has arrived by then). Fetching changes nothing but the cache, and a
// slot fetched before a growth is merely a wasted fetch.
class FilingFetcher {
 public:
  explicit FilingFetcher(iPoly* head) : ahead_(head) {
    for (uint32_t k = 0; k < kSlotsAhead && ahead_ != nullptr; ++k) {
      ahead_ = ahead_->nextiPoly.get();
    }
  }

  // Called before filing each shape, with the table as it is at that moment: a large one,
  // which stays large until the next Clear.
  void Turn(const THashTable& table) {
    // The shape kSlotsAhead on takes the place of the one being filed now.
    Ahead& far = ring_[turn_ % kRing];
    far.fetched = ahead_ != nullptr;
    if (far.fetched) {
      far.hash = ZoneKeyHash(ZoneIndex(ahead_->x, zoneWidth), ZoneIndex(ahead_->y, zoneHeight));
      table.PrefetchSlot(far.hash);
      __builtin_prefetch(ahead_->nextZoneiPoly.get(), 1);
    }
    if (ahead_ != nullptr) ahead_ = ahead_->nextiPoly.get();
    const Ahead& near = ring_[(turn_ + kEntriesAhead) % kRing];
    if (near.fetched) table.PrefetchEntry(near.hash);
    ++turn_;
  }

 private:
  static constexpr uint32_t kSlotsAhead = 8;
  static constexpr uint32_t kEntriesAhead = 4;
  static constexpr uint32_t kRing = kSlotsAhead;

  struct Ahead {
    uint32_t hash = 0;
    bool fetched = false;
  };

  iPoly* ahead_;
  Ahead ring_[kRing];
  // Wraps at 2^32, a multiple of kRing, so the ring's order survives any chain length.
  uint32_t turn_ = 0;
};

// The numbers from -99 to 999, every column and row whose zone keys PacksInZoneKeys, with
// what filing needs of each: its code units packed into a word (unit k in bits 16k to
// 16k + 15), their count, and the hash of the column part "NUMBER:". One load of a record
// replaces writing the number's digits, placing its sign and looking up the column part's
// hash: 20 instructions a shape.
struct FilingNumber {
  uint64_t units;
  // The column part "NUMBER:", packed in the same way: one unit longer.
  uint64_t columnPartUnits;
  uint32_t length;
  uint32_t columnPartHash;
};

constexpr int32_t kLowestFiled = -99;
constexpr int32_t kHighestFiled = 999;

constexpr std::array<FilingNumber, kHighestFiled - kLowestFiled + 1> filingNumbers = [] {
  std::array<FilingNumber, kHighestFiled - kLowestFiled + 1> table{};
  for (int32_t value = kLowestFiled; value <= kHighestFiled; ++value) {
    char16_t units[4] = {};
    uint32_t length = 0;
    if (value < 0) units[length++] = u'-';
    const int32_t magnitude = value < 0 ? -value : value;
    const uint32_t digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : 3;
    for (uint32_t k = digits, rest = magnitude; k-- > 0; rest /= 10) {
      units[length + k] = static_cast<char16_t>(u'0' + rest % 10);
    }
    length += digits;
    FilingNumber& number = table[value - kLowestFiled];
    number.length = length;
    uint32_t hash = 0;
    for (uint32_t k = 0; k < length; ++k) {
      number.units |= uint64_t{units[k]} << (16 * k);
      hash = THashTable::HashStep(hash, units[k]);
    }
    number.columnPartUnits = number.units | (uint64_t{u':'} << (16 * length));
    number.columnPartHash = THashTable::HashStep(hash, u':');
  }
  return table;
}();

// The zone key of a packed column and row, at most 7 code units, held in two words as
// FilingNumber holds a number (zeros past the length) and compared with stored keys in
// registers: most shapes stay in their zone, and for them the key is only compared, with the
// shape's own and with the entry of its zone, never written.
class FilingKey {
 public:
  static constexpr uint32_t CAPACITY = 8;

  FilingKey(const FilingNumber& column, const FilingNumber& row)
      : length_(column.length + 1 + row.length) {
    const uint32_t rowStart = 16 * (column.length + 1);
    // The column part has 2 to 4 units, so the row starts 32, 48 or 64 bits in. Shifting in
    // two steps keeps every shift below 64 and leaves no branch: a row that starts at bit 64
    // adds nothing to the low word.
    low_ = column.columnPartUnits | ((row.units << (rowStart - 1)) << 1);
    high_ = row.units >> (64 - rowStart);
  }

  // Whether `stored` has exactly this key's units. Reads `stored` only inside its units and
  // its terminating zero.
  bool SameAs(const Text& stored) const {
    if (stored.size() != length_) return false;
    const char16_t* const at = stored.data();
    // The shortest keys ("0:0") are read with the terminating zero as their fourth unit, which
    // is 0 in the packed key as well.
    if (Word(at) != low_) return false;
    if (length_ <= 4) return true;
    const uint32_t tail = 16 * (length_ - 4);
    return Word(at + length_ - 4) == ((low_ >> tail) | (high_ << (64 - tail)));
  }

  // Makes `text` this key. All CAPACITY - 1 units are copied, a copy of known size that the
  // compiler makes in two moves, and the text then cut to the key's length: a copy of the
  // key's own length is a call to memcpy, and a resize would have to provide for growing. The
  // cut by iterators has no range check. A text holds 7 units in place, so this allocates
  // nothing. Out of line: inlined in the filing loop it costs the loop registers, and each
  // shape spills more than the call costs the fills.
  [[gnu::noinline]] void AssignTo(Text& text) const {
    std::array<char16_t, CAPACITY> units;
    std::memcpy(units.data(), &low_, sizeof low_);
    std::memcpy(units.data() + 4, &high_, sizeof high_);
    text.clear();
    text.append(units.data(), CAPACITY - 1);
    text.erase(text.begin() + length_, text.end());
  }

 private:
  static uint64_t Word(const char16_t* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }

  uint64_t low_;
  uint64_t high_;
  uint32_t length_;
};

// THashTable::HashOn(h, the row's units): rows of a block nearly always have one length, so
// the exits are well predicted.
uint32_t HashOnRow(uint32_t h, const FilingNumber& row) {
  h = THashTable::HashStep(h, static_cast<char16_t>(row.units));
  if (row.length == 1) return h;
  h = THashTable::HashStep(h, static_cast<char16_t>(row.units >> 16));
  if (row.length == 2) return h;
  return THashTable::HashStep(h, static_cast<char16_t>(row.units >> 32));
}

// ZoneIndex of a coordinate whose zone is filed by filingNumbers, into `index`; false for any
// other coordinate (NaN, infinities and huge ones included), which ZoneIndex then files. The
// quotient is ZoneIndex's, and strictly between kLowestFiled - 1 and kHighestFiled + 1 its
// truncation is ZoneIndex's too: one range test replaces ZoneIndex's three and the test of the
// result's range.
[[gnu::always_inline]] inline bool FiledZoneIndex(float coordinate, int32_t size, int32_t& index) {
  const double quotient = static_cast<double>(coordinate) / size;
  // NaN fails both comparisons.
  if (!(quotient > kLowestFiled - 1 && quotient < kHighestFiled + 1)) return false;
  index = static_cast<int32_t>(quotient);
  return true;
}

// Exchange for a shape in a zone whose key does not pack, in a world wider than 40,000 pixels
// or beyond its edges: the general key, written out and compared as a text. Out of line, so
// that the common filing keeps its values in registers.
[[gnu::noinline]] Ref<Object> ExchangeUnpacked(THashTable& table, iPoly* p, int32_t column,
                                               int32_t row) {
  const ZoneNumber rowNumber(row);
  ZoneKey zone{ZoneNumber(column)};
  zone.SetRow(rowNumber);
  const uint32_t hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
  if (!THashTable::SameUnits(p->key, zone.view())) p->key.assign(zone.view());
  return table.Exchange(p->key, hash, Ref<Object>(p));
}

// Files one shape under its zone: it becomes the head of the zone's chain, in front of the
// shapes filed before it, and its key is rewritten only when it changed zone. Inline in both
// of Partition's loops: as a call it costs each shape 17 instructions.
[[gnu::always_inline]] inline void File(THashTable& table, iPoly* p) {
  Ref<Object> previous;
  int32_t row, column;
  if (FiledZoneIndex(p->y, zoneHeight, row) && FiledZoneIndex(p->x, zoneWidth, column)) [[likely]] {
    const FilingNumber& columnNumber = filingNumbers[column - kLowestFiled];
    const FilingNumber& rowNumber = filingNumbers[row - kLowestFiled];
    const FilingKey zone(columnNumber, rowNumber);
    const uint32_t hash = HashOnRow(columnNumber.columnPartHash, rowNumber);
    if (!zone.SameAs(p->key)) zone.AssignTo(p->key);
    previous = table.ExchangeForHash(
        hash, [&zone](const Text& stored) { return zone.SameAs(stored); },
        [&zone](Text& key) { zone.AssignTo(key); }, Ref<Object>(p));
  } else {
    previous = ExchangeUnpacked(table, p, ZoneIndex(p->x, zoneWidth), ZoneIndex(p->y, zoneHeight));
  }
  // Every value in the table is a shape this frame's filing put there (Clear emptied it), so
  // the old head needs no type test; its reference moves from the table to the link, without
  // counting.
  p->nextZoneiPoly = Ref<iPoly>::Adopt(static_cast<iPoly*>(previous.Detach()));
}

}  // namespace

int32_t iPoly::Partition(iPoly* head) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  THashTable& table = *zoneTable;
  table.Clear();
  // Plain pointers along the chain: the chain itself holds every shape for the whole pass.
  iPoly* p = head;
  // The table starts small every frame, and only a crowd that grows it past the caches needs
  // its filing fetched ahead; until then the fetcher's bookkeeping would be all it added.
  while (p != nullptr && table._last + 1 < kFetchAheadSlots) {
    File(table, p);
    p = p->nextiPoly.get();
  }
  FilingFetcher fetcher(p);
  for (; p != nullptr; p = p->nextiPoly.get()) {
    fetcher.Turn(table);
    File(table, p);
  }
  return 0;
}
