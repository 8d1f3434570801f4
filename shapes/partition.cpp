// The per-frame partition of the shape chain into zone chains.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "containers/hash_table.h"
#include "containers/reserve_room.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace polyglow {

Ref<THashTable> zoneTable;

namespace {

// Zone tables from this many slots on come with crowds whose shapes and entries outgrow the
// caches: Partition then fetches the slot and the old chain head of the shapes ahead.
constexpr int32_t FETCH_AHEAD_SLOTS = 1 << 16;

// Fetches into the cache what filing the shapes ahead will touch, in two stages: in a crowd
// too large for the caches each shape's filing would otherwise wait for the slot its zone
// starts at, the entry in it, and the shape its zone link held, whose count the new link
// gives back. Eight shapes ahead the slot and the old link's shape are asked for, four ahead
// the entry (its slot has arrived by then). Fetching changes nothing but the cache, and a
// slot fetched before a growth is merely a wasted fetch.
class FilingFetcher {
 public:
  explicit FilingFetcher(iPoly* head) : ahead_(head) {
    for (uint32_t k = 0; k < SLOTS_AHEAD && ahead_ != nullptr; ++k) {
      ahead_ = ahead_->nextiPoly.get();
    }
  }

  // Called before filing each shape, with the table as it is at that moment: a large one,
  // which stays large until the next Clear.
  void Turn(const THashTable& table) {
    // The shape SLOTS_AHEAD on takes the place of the one being filed now.
    Ahead& far = ring_[turn_ % RING];
    far.fetched = ahead_ != nullptr;
    if (far.fetched) {
      far.hash = ZoneKeyHash(ZoneIndex(ahead_->x, zoneWidth), ZoneIndex(ahead_->y, zoneHeight));
      table.PrefetchSlot(far.hash);
      __builtin_prefetch(ahead_->nextZoneiPoly.get(), 1);
    }
    if (ahead_ != nullptr) ahead_ = ahead_->nextiPoly.get();
    const Ahead& near = ring_[(turn_ + ENTRIES_AHEAD) % RING];
    if (near.fetched) table.PrefetchEntry(near.hash);
    ++turn_;
  }

 private:
  static constexpr uint32_t SLOTS_AHEAD = 8;
  static constexpr uint32_t ENTRIES_AHEAD = 4;
  static constexpr uint32_t RING = SLOTS_AHEAD;

  struct Ahead {
    uint32_t hash = 0;
    bool fetched = false;
  };

  iPoly* ahead_;
  Ahead ring_[RING];
  // Wraps at 2^32, a multiple of RING, so the ring's order survives any chain length.
  uint32_t turn_ = 0;
};

// ZoneIndex of a coordinate whose zone's number PacksInZoneKeys, into `index`; false for any
// other coordinate (NaN, infinities and huge ones included), which ZoneIndex then files. The
// quotient is ZoneIndex's, and strictly between LOWEST_PACKED - 1 and HIGHEST_PACKED + 1 its
// truncation is ZoneIndex's too: one range test replaces ZoneIndex's three and the test of the
// result's range.
[[gnu::always_inline]] inline bool FiledZoneIndex(float coordinate, int32_t size, int32_t& index) {
  const double quotient = ZoneQuotient(coordinate, size);
  // NaN fails both comparisons.
  if (!(quotient > LOWEST_PACKED - 1 && quotient < HIGHEST_PACKED + 1)) return false;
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
// shapes filed before it, and its key is rewritten only when it changed zone. Gives the zone's
// column and row. Inline in both of Partition's loops: a call would pass the key's records
// and the exchange's value and result through memory for every shape.
[[gnu::always_inline]] inline void File(THashTable& table, iPoly* p, int32_t& column,
                                        int32_t& row) {
  Ref<Object> previous;
  if (FiledZoneIndex(p->y, zoneHeight, row) && FiledZoneIndex(p->x, zoneWidth, column)) [[likely]] {
    const PackedNumber& columnNumber = PackNumber(column);
    const PackedNumber& rowNumber = PackNumber(row);
    const PackedZoneKey zone(columnNumber, rowNumber);
    const uint32_t hash = ZoneHashOnRow(columnNumber.columnPartHash, rowNumber);
    if (!zone.SameAs(p->key)) zone.AssignTo(p->key);
    previous = table.ExchangeForHash(
        hash, [&zone](const Text& stored) { return zone.SameAs(stored); },
        [&zone](Text& key) { zone.AssignTo(key); }, Ref<Object>(p));
  } else {
    column = ZoneIndex(p->x, zoneWidth);
    row = ZoneIndex(p->y, zoneHeight);
    previous = ExchangeUnpacked(table, p, column, row);
  }
  // Every value in the table is a shape this frame's filing put there (Clear emptied it), so
  // the old head needs no type test; its reference moves from the table to the link, without
  // counting.
  p->nextZoneiPoly = Ref<iPoly>::Adopt(static_cast<iPoly*>(previous.Detach()));
}

// What the filing notes while Partition walks the chain: each shape's figures and zone, the
// range of the zones, and whether every radius was known. The range and the radius flag are
// kept in the record, a local of Partition's that no call sees, so that the compiler may hold
// them in registers across the filing's calls; they reach the filing when the record goes,
// however Partition ends.
class FilingRecord {
 public:
  explicit FilingRecord(ZoneFiling* filing) : filing_(filing) {
    if (filing_ == nullptr) return;
    // Sized to its capacity, which it keeps from frame to frame, and written through a cursor:
    // the entries past the ones noted are never read, and resizing sets none of them.
    filing_->chain.resize(filing_->chain.capacity());
    next_ = filing_->chain.data();
    end_ = next_ + filing_->chain.size();
    filing_->stopped = false;
  }
  ~FilingRecord() {
    if (filing_ == nullptr) return;
    filing_->chain.resize(NotedCount());
    filing_->firstColumn = firstColumn_;
    filing_->lastColumn = lastColumn_;
    filing_->firstRow = firstRow_;
    filing_->lastRow = lastRow_;
    filing_->someRadiusUnknown = someRadiusUnknown_;
  }
  FilingRecord(const FilingRecord&) = delete;
  FilingRecord& operator=(const FilingRecord&) = delete;

  void Stopped() {
    if (filing_ != nullptr) filing_->stopped = true;
  }
  int32_t firstColumn() const { return firstColumn_; }
  int32_t lastColumn() const { return lastColumn_; }
  int32_t firstRow() const { return firstRow_; }
  int32_t lastRow() const { return lastRow_; }
  /// The shapes noted so far.
  std::span<const ChainEntry> Noted() const { return {filing_->chain.data(), NotedCount()}; }

  [[gnu::always_inline]] void Note(iPoly* p, int32_t column, int32_t row) {
    if (filing_ == nullptr) return;
    if (next_ == end_) [[unlikely]]
      Grow();
    *next_++ = {p, p->x, p->y, p->radius, column, row};
    someRadiusUnknown_ |= p->radius == 0.0f;
    firstColumn_ = column < firstColumn_ ? column : firstColumn_;
    lastColumn_ = column > lastColumn_ ? column : lastColumn_;
    firstRow_ = row < firstRow_ ? row : firstRow_;
    lastRow_ = row > lastRow_ ? row : lastRow_;
  }

 private:
  size_t NotedCount() const { return static_cast<size_t>(next_ - filing_->chain.data()); }
  [[gnu::noinline]] void Grow() {
    const size_t noted = NotedCount();
    filing_->chain.resize(noted < 512 ? 1024 : 2 * noted);
    next_ = filing_->chain.data() + noted;
    end_ = filing_->chain.data() + filing_->chain.size();
  }

  ZoneFiling* filing_;
  ChainEntry* next_ = nullptr;
  ChainEntry* end_ = nullptr;
  int32_t firstColumn_ = INT32_MAX;
  int32_t lastColumn_ = INT32_MIN;
  int32_t firstRow_ = INT32_MAX;
  int32_t lastRow_ = INT32_MIN;
  bool someRadiusUnknown_ = false;
};

// Asks `stop`, on the calling thread, after every STOP_CHECK_SHAPES shapes filed; once it
// answers true, the filing ends after the shape just filed, and the record says so.
class StopAsker {
 public:
  StopAsker(bool (*stop)(), FilingRecord& record) : stop_(stop), record_(record) {}

  [[gnu::always_inline]] bool operator()() {
    if (stop_ == nullptr || --untilAsked_ != 0) return false;
    untilAsked_ = tuning::STOP_CHECK_SHAPES;
    if (!stop_()) return false;
    record_.Stopped();
    return true;
  }

 private:
  bool (*stop_)();
  FilingRecord& record_;
  uint32_t untilAsked_ = tuning::STOP_CHECK_SHAPES;
};

// Files up to `count` shapes of the chain from `p` on, in chain order, into a table already
// holding what was filed before `p`, calling `filed(shape, column, row)` after each; it ends
// the filing when it returns true.
template <class Filed>
[[gnu::always_inline]] inline void FileChain(THashTable& table, iPoly* p, size_t count,
                                             Filed&& filed) {
  int32_t column, row;
  // The table starts small every frame, and only a crowd that grows it past the caches needs
  // its filing fetched ahead; until then the fetcher's bookkeeping would be all it added.
  for (; p != nullptr && count != 0 && table.last() + 1 < FETCH_AHEAD_SLOTS; --count) {
    File(table, p, column, row);
    if (filed(p, column, row)) return;
    p = p->nextiPoly.get();
  }
  FilingFetcher fetcher(p);
  for (; p != nullptr && count != 0; p = p->nextiPoly.get(), --count) {
    fetcher.Turn(table);
    File(table, p, column, row);
    if (filed(p, column, row)) return;
  }
}

// Empties the table and files the shapes noted so far as the filing in chain order would
// have: they are the chain's first shapes, and their keys are already theirs.
void FileNoted(THashTable& table, std::span<const ChainEntry> noted) {
  table.Clear();
  if (noted.empty()) return;
  FileChain(table, noted.front().shape, noted.size(),
            [](iPoly*, int32_t, int32_t) { return false; });
}

// The zone and key of a shape whose zone's key does not pack (a world wider than 40,000 pixels,
// or a coordinate beyond its edges), as the filing in chain order gives them. Out of line, so
// that the walk keeps its values in registers.
[[gnu::noinline]] void RewriteUnpackedKey(iPoly* p, int32_t& column, int32_t& row) {
  column = ZoneIndex(p->x, zoneWidth);
  row = ZoneIndex(p->y, zoneHeight);
  const ZoneKey zone(column, row);
  if (!THashTable::SameUnits(p->key, zone.view())) p->key.assign(zone.view());
}

// Whether `stored` is the key of the zone, and the key written into `key`: by the packed
// records for the zones of a world up to 40,000 pixels across, else written out.
bool IsZoneKey(ZoneRefiling::Zone zone, const Text& stored) {
  if (PacksInZoneKeys(zone.column) && PacksInZoneKeys(zone.row)) {
    return PackedZoneKey(PackNumber(zone.column), PackNumber(zone.row)).SameAs(stored);
  }
  return THashTable::SameUnits(stored, ZoneKey(zone.column, zone.row).view());
}

void WriteZoneKey(ZoneRefiling::Zone zone, Text& key) {
  if (PacksInZoneKeys(zone.column) && PacksInZoneKeys(zone.row)) {
    PackedZoneKey(PackNumber(zone.column), PackNumber(zone.row)).AssignTo(key);
    return;
  }
  key.assign(ZoneKey(zone.column, zone.row).view());
}

// A grid of at most this many cells per shape (and this many more) holds the zones of a
// refiling; a crowd spread more thinly is filed in chain order.
constexpr int64_t REFILING_CELLS_PER_SHAPE = 16;
constexpr int64_t REFILING_CELLS_BESIDE = 1 << 16;

// How far ahead the refiling's passes fetch what they will read: a crowd too large for the
// caches would otherwise wait for each cell and entry in turn.
constexpr size_t CELL_AHEAD = 64;
constexpr size_t RELINK_AHEAD = 8;
constexpr uint32_t KEY_AHEAD = 8;

// The walk of the chain: each shape's zone, key and zone link as the filing in chain order
// leaves them, noted; the shapes held in `walked`, in chain order, for the next walk. False
// when `stop` stopped it, after filing the shapes noted so far.
bool WalkChain(THashTable& table, iPoly* head, ZoneFiling& filing, bool (*stop)()) {
  ZoneRefiling& refiling = filing.refiling;
  FilingRecord record(&filing);
  StopAsker stopHere(stop, record);
  std::vector<iPoly*, UninitializedAllocator<iPoly*>>& links = refiling.links;
  std::vector<Ref<Object>>& walked = refiling.walked;
  links.resize(links.capacity());
  size_t count = 0;
  for (iPoly* p = head; p != nullptr; p = p->nextiPoly.get()) {
    int32_t column, row;
    if (FiledZoneIndex(p->y, zoneHeight, row) && FiledZoneIndex(p->x, zoneWidth, column))
        [[likely]] {
      const PackedZoneKey zone(PackNumber(column), PackNumber(row));
      if (!zone.SameAs(p->key)) zone.AssignTo(p->key);
    } else {
      RewriteUnpackedKey(p, column, row);
    }
    record.Note(p, column, row);
    if (count == links.size()) [[unlikely]]
      links.resize(count < 512 ? 1024 : 2 * count);
    links[count] = p->nextZoneiPoly.get();
    // A shape still in its place keeps its reference: only a chain that changed counts.
    if (count == walked.size()) {
      walked.emplace_back(p);
    } else if (walked[count].get() != p) {
      walked[count] = Ref<Object>(p);
    }
    ++count;
    if (stopHere()) {
      walked.resize(count);
      FileNoted(table, record.Noted());
      return false;
    }
  }
  // Shapes no longer in the chain are let go of here, but the table and the zone links may
  // still hold them until the refill.
  walked.resize(count);
  return true;
}

enum class HeldWalk { NOT_THE_CHAIN, STOPPED, WALKED };

// The lines of a shape that a walk reads, from its position to its key: a large crowd's
// shapes have left the caches since the last pass over them.
inline void FetchWalkedFields(const iPoly& shape) {
  __builtin_prefetch(&shape.x);
  __builtin_prefetch(reinterpret_cast<const char*>(&shape.key) + sizeof(shape.key) - 1);
}

// The packed keys among the keys that changed in the block of a walk from `begin`, written
// while the block's shapes are still in the cache, each old key kept to be put back: written
// in place, which allocates nothing and cannot fail on a worker, when the old key fits beside
// it. The other keys stay listed, at the front of the block's list.
void WriteKeysAsWalked(std::span<const ChainEntry> chain, ZoneRefiling& refiling, size_t begin,
                       ZoneRefiling::WalkedBlock& block) {
  constexpr size_t UNITS = ZoneRefiling::OldKey::UNITS;
  uint32_t* const changed = &refiling.keyChanged[begin];
  ZoneRefiling::OldKey* const written = &refiling.oldKeys[begin];
  uint32_t left = 0;
  for (uint32_t k = 0; k < block.keysChanged; ++k) {
    const ChainEntry& note = chain[changed[k]];
    Text& key = note.shape->key;
    if (PacksInZoneKeys(note.column) && PacksInZoneKeys(note.row) && key.size() <= UNITS &&
        key.capacity() >= UNITS) {
      ZoneRefiling::OldKey& old = written[block.keysWritten++];
      old.at = changed[k];
      old.length = static_cast<uint32_t>(key.size());
      std::copy(key.begin(), key.end(), old.units);
      PackedZoneKey(PackNumber(note.column), PackNumber(note.row)).AssignTo(key);
    } else {
      changed[left++] = changed[k];
    }
  }
  block.keysChanged = left;
}

// The keys a walk wrote as it went put back as they were, the walk not being of the chain.
void PutBackWrittenKeys(const ZoneRefiling& refiling, size_t block) {
  const std::vector<Ref<Object>>& walked = refiling.walked;
  for (size_t b = 0; b < refiling.walkedBlocks.size(); ++b) {
    const ZoneRefiling::OldKey* const written = &refiling.oldKeys[b * block];
    for (uint32_t k = 0; k < refiling.walkedBlocks[b].keysWritten; ++k) {
      iPoly* const p = static_cast<iPoly*>(walked[written[k].at].get());
      p->key.assign(written[k].units, written[k].length);
    }
  }
}

// The walk again, over the shapes the last walk held, when they are still the chain from
// `head` in the same order: it notes what WalkChain notes, but reads the shapes in blocks over
// the frame's threads instead of waiting on each shape for the link to the next. The blocks
// find whether the held shapes still link up as they did. With no stop to ask, each writes its
// packed keys that changed once its shapes are walked, keeping the old ones beside them; the
// other keys that changed, and every one when a stop may come, are written after on the
// calling thread, block by block, asking `stop` where WalkChain would, so a stop leaves the
// same keys written. NOT_THE_CHAIN when the chain changed, with every key as it was.
HeldWalk WalkHeldChain(THashTable& table, iPoly* head, ZoneFiling& filing, bool (*stop)()) {
  ZoneRefiling& refiling = filing.refiling;
  const std::vector<Ref<Object>>& walked = refiling.walked;
  if (walked.empty() || walked.front().get() != static_cast<Object*>(head)) {
    return HeldWalk::NOT_THE_CHAIN;
  }
  const size_t count = walked.size();
  constexpr size_t BLOCK = tuning::STOP_CHECK_SHAPES;
  constexpr size_t SHAPE_AHEAD = 16;
  const bool fetchAhead = count >= static_cast<size_t>(tuning::FETCH_AHEAD_SHAPES);
  filing.chain.resize(count);
  refiling.links.resize(count);
  refiling.keyChanged.resize(count);
  const bool keysAsWalked = stop == nullptr;
  if (keysAsWalked) refiling.oldKeys.resize(count);
  refiling.walkedBlocks.assign((count + BLOCK - 1) / BLOCK, {});
  const auto walkBlock = [&filing, &refiling, &walked, count, fetchAhead, keysAsWalked](
                             size_t begin, size_t end) {
    // Gathered in a local and stored once: the blocks' records share cache lines, which
    // writes from several threads would pass back and forth.
    ZoneRefiling::WalkedBlock block;
    for (size_t i = begin; i < end; ++i) {
      if (fetchAhead && i + SHAPE_AHEAD < end) {
        FetchWalkedFields(*static_cast<const iPoly*>(walked[i + SHAPE_AHEAD].get()));
      }
      iPoly* const p = static_cast<iPoly*>(walked[i].get());
      Object* const next = i + 1 < count ? walked[i + 1].get() : nullptr;
      block.linkedAsHeld &= static_cast<Object*>(p->nextiPoly.get()) == next;
      int32_t column, row;
      bool keyChanged;
      if (FiledZoneIndex(p->y, zoneHeight, row) && FiledZoneIndex(p->x, zoneWidth, column))
          [[likely]] {
        keyChanged = !PackedZoneKey(PackNumber(column), PackNumber(row)).SameAs(p->key);
      } else {
        column = ZoneIndex(p->x, zoneWidth);
        row = ZoneIndex(p->y, zoneHeight);
        keyChanged = !THashTable::SameUnits(p->key, ZoneKey(column, row).view());
      }
      // Written whether or not it changed, and counted only if it did: no branch.
      refiling.keyChanged[begin + block.keysChanged] = static_cast<uint32_t>(i);
      block.keysChanged += keyChanged;
      filing.chain[i] = {p, p->x, p->y, p->radius, column, row};
      refiling.links[i] = p->nextZoneiPoly.get();
      block.someRadiusUnknown |= p->radius == 0.0f;
      block.firstColumn = column < block.firstColumn ? column : block.firstColumn;
      block.lastColumn = column > block.lastColumn ? column : block.lastColumn;
      block.firstRow = row < block.firstRow ? row : block.firstRow;
      block.lastRow = row > block.lastRow ? row : block.lastRow;
    }
    if (keysAsWalked) WriteKeysAsWalked(filing.chain, refiling, begin, block);
    refiling.walkedBlocks[begin / BLOCK] = block;
  };
  TaskScheduler* const tasks =
      count >= static_cast<size_t>(tuning::THREADED_SHAPES) ? frameTasks : nullptr;
  ForBlocks(tasks, static_cast<int32_t>(count), static_cast<int32_t>(BLOCK),
            [&walkBlock](int32_t begin, int32_t end) {
              // One call may bring several blocks, when the walk is not spread.
              for (size_t at = static_cast<size_t>(begin); at < static_cast<size_t>(end);
                   at += BLOCK) {
                walkBlock(at, std::min(at + BLOCK, static_cast<size_t>(end)));
              }
            });
  for (const ZoneRefiling::WalkedBlock& block : refiling.walkedBlocks) {
    if (!block.linkedAsHeld) {
      PutBackWrittenKeys(refiling, BLOCK);
      return HeldWalk::NOT_THE_CHAIN;
    }
  }

  filing.stopped = false;
  filing.firstColumn = INT32_MAX;
  filing.lastColumn = INT32_MIN;
  filing.firstRow = INT32_MAX;
  filing.lastRow = INT32_MIN;
  filing.someRadiusUnknown = false;
  for (size_t b = 0; b < refiling.walkedBlocks.size(); ++b) {
    const ZoneRefiling::WalkedBlock& block = refiling.walkedBlocks[b];
    const size_t begin = b * BLOCK;
    const size_t end = std::min(begin + BLOCK, count);
    // The shapes have left the caches since their block was walked: the keys a few changes
    // ahead are fetched, so that their misses overlap.
    const uint32_t* const changed = &refiling.keyChanged[begin];
    for (uint32_t k = 0; k < block.keysChanged; ++k) {
      if (k + KEY_AHEAD < block.keysChanged) {
        __builtin_prefetch(&filing.chain[changed[k + KEY_AHEAD]].shape->key, 1);
      }
      const ChainEntry& note = filing.chain[changed[k]];
      WriteZoneKey({note.column, note.row}, note.shape->key);
    }
    filing.firstColumn = std::min(filing.firstColumn, block.firstColumn);
    filing.lastColumn = std::max(filing.lastColumn, block.lastColumn);
    filing.firstRow = std::min(filing.firstRow, block.firstRow);
    filing.lastRow = std::max(filing.lastRow, block.lastRow);
    filing.someRadiusUnknown |= block.someRadiusUnknown;
    if (stop != nullptr && end - begin == BLOCK && stop()) {
      filing.chain.resize(end);
      filing.stopped = true;
      FileNoted(table, filing.chain);
      return HeldWalk::STOPPED;
    }
  }
  return HeldWalk::WALKED;
}

// The filing with a record, which ends exactly as the filing in chain order (FileChain after a
// Clear) would: the same slots, keys, values, zone links and shape keys. The table's slots
// depend only on the order in which the zones' first shapes come and on whether a shape comes
// after the last of them, a zone's value is its last shape, and a shape's link the shape
// before it in its zone. So the chain is walked once, noting each shape's zone and link and
// writing no more than the keys that changed (read from the shapes the last walk held, when
// they are still the chain); the zones are put in the order of their first shapes over a grid
// of their range; the table is refilled in one go, each zone keeping the entry it had in the
// record's last filing (found on that filing's grid), its slots planned from that order alone
// while the zones' last shapes and the links are found, and only the links that differ
// written. A grid too sparse (a coordinate that is not finite or lies far from the others
// among them) or a stop ends this and files in chain order.
void Refile(THashTable& table, iPoly* head, ZoneFiling& filing, bool (*stop)()) {
  ZoneRefiling& refiling = filing.refiling;
  filing.besideRan = false;
  const bool entriesKnown = refiling.table.get() == &table && refiling.version == table.Version();
  refiling.table = nullptr;
  switch (WalkHeldChain(table, head, filing, stop)) {
    case HeldWalk::STOPPED:
      return;
    case HeldWalk::NOT_THE_CHAIN:
      if (!WalkChain(table, head, filing, stop)) return;
      break;
    case HeldWalk::WALKED:
      break;
  }
  // The work beside the filing reads the notes alone, which nothing below writes: it runs from
  // here until the refill's end, however that comes.
  const auto besideWork = [&filing] { filing.beside(filing.besideContext); };
  TaskScheduler* const besideTasks =
      filing.beside != nullptr &&
              filing.chain.size() >= static_cast<size_t>(tuning::THREADED_SHAPES)
          ? frameTasks
          : nullptr;
  TaskBeside beside(besideTasks, besideWork);
  filing.besideRan = beside.Started();
  const std::vector<iPoly*, UninitializedAllocator<iPoly*>>& links = refiling.links;
  const std::span<const ChainEntry> noted = filing.chain;
  const int64_t columns = int64_t{filing.lastColumn} - filing.firstColumn + 1;
  const int64_t rows = int64_t{filing.lastRow} - filing.firstRow + 1;
  // Each side is bounded before the product, which then cannot overflow.
  const int64_t mostCells =
      REFILING_CELLS_PER_SHAPE * static_cast<int64_t>(noted.size()) + REFILING_CELLS_BESIDE;
  if (noted.empty() || columns > mostCells || rows > mostCells / columns) {
    FileNoted(table, noted);
    return;
  }
  const int32_t firstColumn = filing.firstColumn;
  const int32_t firstRow = filing.firstRow;
  const size_t cells = static_cast<size_t>(columns * rows);

  const auto cellOf = [firstColumn, firstRow, columns](int32_t column, int32_t row) {
    return static_cast<size_t>(row - firstRow) * static_cast<size_t>(columns) +
           static_cast<size_t>(column - firstColumn);
  };
  // Below a few thousand shapes the cells, heads and entries stay in the caches.
  const bool fetchAhead = noted.size() >= static_cast<size_t>(tuning::FETCH_AHEAD_SHAPES);
  // Each zone's key is its own: blocks of zones go to the frame's threads in a large crowd.
  TaskScheduler* const tasks =
      noted.size() >= static_cast<size_t>(tuning::THREADED_SHAPES) ? frameTasks : nullptr;

  // Each zone's last shape, and each shape's link, the shape before it in its zone, written
  // where it changed: what the table's look at its entries needs first, and the plan not at
  // all. This reads the notes alone, and the links' counts are the shapes' own, which nothing
  // else of the filing touches until the look is done: so in a large crowd it begins on
  // another thread now, beside the zones' order, their keys and the plan. Nothing here may
  // throw: the arrays are sized first, and the links that change fit in the room reserved for
  // them.
  std::vector<iPoly*>& headOfCell = refiling.headOfCell;
  std::vector<std::pair<iPoly*, iPoly*>>& relinks = refiling.relinks;
  headOfCell.resize(cells);
  relinks.clear();
  relinks.reserve(noted.size());
  const auto linkChain = [&] {
    std::fill(headOfCell.begin(), headOfCell.end(), nullptr);
    for (size_t i = 0; i < noted.size(); ++i) {
      // The cells lie in no order the chain follows.
      if (fetchAhead && i + CELL_AHEAD < noted.size()) {
        const ChainEntry& ahead = noted[i + CELL_AHEAD];
        __builtin_prefetch(&headOfCell[cellOf(ahead.column, ahead.row)], 1);
      }
      const ChainEntry& note = noted[i];
      iPoly*& head = headOfCell[cellOf(note.column, note.row)];
      iPoly* const link = head;
      head = note.shape;
      if (links[i] != link) [[unlikely]]
        relinks.push_back({note.shape, link});
    }
    // The shapes relinked, their new links and their old ones lie anywhere in the crowd, and
    // each gains or loses a count: the ones a few links ahead are fetched.
    for (size_t n = 0; n < relinks.size(); ++n) {
      if (fetchAhead && n + RELINK_AHEAD < relinks.size()) {
        const auto& [shape, link] = relinks[n + RELINK_AHEAD];
        __builtin_prefetch(&shape->nextZoneiPoly, 1);
        if (link != nullptr) __builtin_prefetch(link, 1);
      }
      const auto& [shape, link] = relinks[n];
      shape->nextZoneiPoly = Ref<iPoly>(link);
    }
  };
  TaskBeside linking(tasks, linkChain);

  // The zones in the order of their first shapes: all the plan of the table's slots needs.
  std::vector<uint8_t>& cellStarted = refiling.cellStarted;
  std::vector<ZoneRefiling::Zone>& zones = refiling.zones;
  cellStarted.assign(cells, 0);
  // Sized for every shape to start a zone, so that the loop writes without a branch on
  // whether it does: most shapes do, in an order no branch predictor learns.
  zones.resize(noted.size());
  size_t zoneCount = 0;
  size_t lastFirstShape = 0;
  for (size_t i = 0; i < noted.size(); ++i) {
    const ChainEntry& note = noted[i];
    uint8_t& started = cellStarted[cellOf(note.column, note.row)];
    const bool first = started == 0;
    started = 1;
    zones[zoneCount] = {note.column, note.row};
    zoneCount += first;
    lastFirstShape = first ? i : lastFirstShape;
  }
  zones.resize(zoneCount);

  // Each zone's entry from the last filing, when the table is still the one it left.
  std::vector<THashTable::RefillKey>& keys = refiling.keys;
  ReserveRoom(keys, zones.size());
  keys.resize(zones.size());
  const auto lastCellOf = [&refiling](ZoneRefiling::Zone zone) -> TEntry* const* {
    const int64_t column = int64_t{zone.column} - refiling.firstColumn;
    const int64_t row = int64_t{zone.row} - refiling.firstRow;
    if (column < 0 || column >= refiling.columns || row < 0 || row >= refiling.rows) return nullptr;
    return &refiling.entryOfCell[static_cast<size_t>(row * refiling.columns + column)];
  };
  const int32_t zoneCount32 = static_cast<int32_t>(zones.size());
  const int32_t block = tuning::THREADED_SHAPES_PER_BLOCK;
  ForBlocks(tasks, zoneCount32, block, [&](int32_t begin, int32_t end) {
    for (size_t z = static_cast<size_t>(begin); z < static_cast<size_t>(end); ++z) {
      const ZoneRefiling::Zone zone = zones[z];
      TEntry* entry = nullptr;
      if (entriesKnown) {
        if (fetchAhead && z + CELL_AHEAD < static_cast<size_t>(end)) {
          if (TEntry* const* ahead = lastCellOf(zones[z + CELL_AHEAD])) __builtin_prefetch(ahead);
        }
        if (TEntry* const* cell = lastCellOf(zone)) entry = *cell;
      }
      keys[z] = {ZoneKeyHash(zone.column, zone.row), entry, nullptr};
    }
  });

  // The zones' values, their last shapes, once the links are done.
  const auto linkZones = [&] {
    if (linking.Started()) {
      linking.Finish();
    } else {
      linkChain();
    }
    ForBlocks(tasks, zoneCount32, block, [&](int32_t begin, int32_t end) {
      for (size_t z = static_cast<size_t>(begin); z < static_cast<size_t>(end); ++z) {
        // The zones come in the order of their first shapes, their cells in none.
        if (fetchAhead && z + CELL_AHEAD < static_cast<size_t>(end)) {
          const ZoneRefiling::Zone ahead = zones[z + CELL_AHEAD];
          __builtin_prefetch(&headOfCell[cellOf(ahead.column, ahead.row)]);
        }
        keys[z].value = headOfCell[cellOf(zones[z].column, zones[z].row)];
      }
    });
  };
  table.Refill(
      keys, lastFirstShape + 1 < noted.size(),
      [&zones](size_t z, const Text& stored) { return IsZoneKey(zones[z], stored); },
      [&zones](size_t z, Text& key) { WriteZoneKey(zones[z], key); }, tasks, linkZones);

  // What the next filing builds on.
  refiling.entryOfCell.assign(cells, nullptr);
  ForBlocks(tasks, zoneCount32, block, [&](int32_t begin, int32_t end) {
    for (size_t z = static_cast<size_t>(begin); z < static_cast<size_t>(end); ++z) {
      const size_t cell =
          static_cast<size_t>(zones[z].row - firstRow) * static_cast<size_t>(columns) +
          static_cast<size_t>(zones[z].column - firstColumn);
      refiling.entryOfCell[cell] = keys[z].entry;
    }
  });
  refiling.firstColumn = firstColumn;
  refiling.firstRow = firstRow;
  refiling.columns = static_cast<int32_t>(columns);
  refiling.rows = static_cast<int32_t>(rows);
  refiling.version = table.Version();
  refiling.table = Ref<THashTable>(&table);
}

// A filing in chain order leaves nothing the next refiling could build on: the entries it
// made are not the ones the record knows, and the shapes the last walk held need not be held.
void ForgetRefiling(ZoneFiling& filing) {
  filing.besideRan = false;
  filing.refiling.table = nullptr;
  filing.refiling.walked.clear();
}

}  // namespace

int32_t iPoly::Partition(iPoly* head, ZoneFiling* filing, bool (*stop)()) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  THashTable& table = *zoneTable;
  // A record that noted nothing (its first filing, or the one after a stopped Update) refiles
  // too, whatever the crowd: a large crowd's first frame then sets up what the next refiling
  // builds on, its arrays included, and the crowd's second frame is as quick as any after it.
  if (filing != nullptr &&
      (filing->chain.empty() || filing->chain.size() >= tuning::REFILED_SHAPES)) {
    Refile(table, head, *filing, stop);
    return 0;
  }
  if (filing != nullptr) ForgetRefiling(*filing);
  table.Clear();
  FilingRecord record(filing);
  StopAsker stopHere(stop, record);
  FileChain(table, head, SIZE_MAX, [&](iPoly* p, int32_t column, int32_t row) {
    record.Note(p, column, row);
    return stopHere();
  });
  return 0;
}

}  // namespace polyglow
