// The per-frame partition of the shape chain into zone chains.

#include <cstdint>
#include <vector>

#include "containers/hash_table.h"
#include "containers/tuning.h"
#include "shapes/broad_phase.h"
#include "shapes/filing_fetcher.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

Ref<THashTable> zoneTable;

namespace {

// ZoneIndex of a coordinate whose zone's number PacksInZoneKeys, into `index`; false for any
// other coordinate (NaN, infinities and huge ones included), which ZoneIndex then files. The
// quotient is ZoneIndex's, and strictly between kLowestPacked - 1 and kHighestPacked + 1 its
// truncation is ZoneIndex's too: one range test replaces ZoneIndex's three and the test of the
// result's range.
[[gnu::always_inline]] inline bool FiledZoneIndex(float coordinate, int32_t size, int32_t& index) {
  const double quotient = ZoneQuotient(coordinate, size);
  // NaN fails both comparisons.
  if (!(quotient > kLowestPacked - 1 && quotient < kHighestPacked + 1)) return false;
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
// range of the zones, and whether every radius was known.
class FilingRecord {
 public:
  explicit FilingRecord(ZoneFiling* filing) : filing_(filing) {
    if (filing_ != nullptr) filing_->chain.clear();
  }

  void Note(iPoly* p, int32_t column, int32_t row) {
    if (filing_ == nullptr) return;
    filing_->chain.push_back({p, p->x, p->y, p->radius, column, row, p->angle, p->scale});
    radiusUnknown_ |= p->radius == 0.0f;
    firstColumn_ = column < firstColumn_ ? column : firstColumn_;
    lastColumn_ = column > lastColumn_ ? column : lastColumn_;
    firstRow_ = row < firstRow_ ? row : firstRow_;
    lastRow_ = row > lastRow_ ? row : lastRow_;
  }

  void Finish(const THashTable& table) {
    if (filing_ == nullptr) return;
    ZoneFiling& filing = *filing_;
    filing.table = &table;
    filing.tableVersion = table.Version();
    filing.everyRadiusKnown = !radiusUnknown_;
    filing.zoneOrdered = false;
    // Zones far apart (infinities, huge coordinates, a sparse crowd) make a grid too large to
    // walk, and the pass walks the table instead. Each side is bounded before the product,
    // which then cannot overflow.
    const int64_t shapes = static_cast<int64_t>(filing.chain.size());
    const int64_t columns = shapes == 0 ? 1 : int64_t{lastColumn_} - firstColumn_ + 3;
    const int64_t rows = shapes == 0 ? 1 : int64_t{lastRow_} - firstRow_ + 3;
    const int64_t mostCells = tuning::kGridCellsPerShape * shapes + tuning::kSpareGridCells;
    if (columns > mostCells || rows > mostCells || columns * rows > mostCells) return;
    filing.firstColumn = shapes == 0 ? 0 : firstColumn_ - 1;
    filing.firstRow = shapes == 0 ? 0 : firstRow_ - 1;
    filing.columns = static_cast<int32_t>(columns);
    filing.rows = static_cast<int32_t>(rows);
    LayOutByZone(filing);
    filing.zoneOrdered = true;
  }

 private:
  // The counting sort: the shapes of each cell counted, the counts summed into the cells'
  // starts, then every shape placed at its cell's next free place, in chain order. The counts
  // sit two cells on, so that placing moves each start to its cell's end, which is the next
  // cell's start, and the bounds come out right without a second array.
  static void LayOutByZone(ZoneFiling& filing) {
    const size_t cells = static_cast<size_t>(filing.columns) * static_cast<size_t>(filing.rows);
    std::vector<uint32_t>& bound = filing.cellStart;
    bound.assign(cells + 2, 0);
    for (const ChainEntry& entry : filing.chain) ++bound[CellOf(filing, entry) + 2];
    for (size_t k = 2; k < bound.size(); ++k) bound[k] += bound[k - 1];
    filing.byZone.resize(filing.chain.size());
    filing.edgesByZone.resize(filing.chain.size());
    bool edgesLaidOut = true;
    for (uint32_t k = 0; k < filing.chain.size(); ++k) {
      const ChainEntry& entry = filing.chain[k];
      const uint32_t place = bound[CellOf(filing, entry) + 1]++;
      filing.byZone[place] = {entry.x, entry.y, entry.radius, k, entry.shape};
      // The shape's outline is read here, in chain order, and the pass reads its edges in zone
      // order from one line beside its neighbours'.
      if (edgesLaidOut) {
        edgesLaidOut = shapes::LayOutWorldEdges(*entry.shape, &filing.edgesByZone[place]);
      }
    }
    filing.edgesLaidOut = edgesLaidOut;
    bound.pop_back();
  }

  static size_t CellOf(const ZoneFiling& filing, const ChainEntry& entry) {
    return static_cast<size_t>(entry.row - filing.firstRow) * static_cast<size_t>(filing.columns) +
           static_cast<size_t>(entry.column - filing.firstColumn);
  }

  ZoneFiling* filing_;
  bool radiusUnknown_ = false;
  int32_t firstColumn_ = INT32_MAX;
  int32_t lastColumn_ = INT32_MIN;
  int32_t firstRow_ = INT32_MAX;
  int32_t lastRow_ = INT32_MIN;
};

}  // namespace

int32_t iPoly::Partition(iPoly* head, ZoneFiling* filing) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  THashTable& table = *zoneTable;
  table.Clear();
  FilingRecord record(filing);
  // Plain pointers along the chain: the chain itself holds every shape for the whole pass.
  iPoly* p = head;
  int32_t column, row;
  // The table starts small every frame, and only a crowd that grows it past the caches needs
  // its filing fetched ahead; until then the fetcher's bookkeeping would be all it added.
  while (p != nullptr && table.last() + 1 < tuning::kPartitionFetchAheadSlots) {
    File(table, p, column, row);
    record.Note(p, column, row);
    p = p->nextiPoly.get();
  }
  shapes::FilingFetcher fetcher(p);
  for (; p != nullptr; p = p->nextiPoly.get()) {
    fetcher.Turn(table);
    File(table, p, column, row);
    record.Note(p, column, row);
  }
  record.Finish(table);
  return 0;
}
