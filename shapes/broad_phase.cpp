// Whether a zone filing still describes the table and the chain, quickly and in full.

#include "shapes/broad_phase.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "containers/hash_table.h"
#include "shapes/bit_cast.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace {

// Bit for bit, so that a NaN the filing saw matches the same NaN, and -0 does not match 0.
bool SameBits(float a, float b) {
  return shapes::BitCast<uint32_t>(a) == shapes::BitCast<uint32_t>(b);
}

bool SameFigures(const ChainEntry& entry, const iPoly& shape) {
  return entry.shape == &shape && SameBits(entry.x, shape.x) && SameBits(entry.y, shape.y) &&
         SameBits(entry.radius, shape.radius) && SameBits(entry.angle, shape.angle) &&
         SameBits(entry.scale, shape.scale);
}

// The edges laid out are the ones the shape's outline gives now, bit for bit.
bool SameEdges(const shapes::WorldEdges& edges, iPoly& shape) {
  shapes::WorldEdges now;
  return shapes::LayOutWorldEdges(shape, &now) && std::memcmp(&now, &edges, sizeof now) == 0;
}

// The shape is on the chain of the table's value for its key, and the key is its zone's. A zone
// chain of more than `shapes` links has a cycle or shapes from elsewhere, and the walk stops.
bool FiledUnderItsZone(const ChainEntry& entry, const THashTable& table, size_t shapes) {
  const iPoly& shape = *entry.shape;
  if (entry.column != ZoneIndex(shape.x, zoneWidth) ||
      entry.row != ZoneIndex(shape.y, zoneHeight)) {
    return false;
  }
  const ZoneKey key(entry.column, entry.row);
  if (!THashTable::SameUnits(shape.key, key.view())) return false;
  size_t links = 0;
  for (const iPoly* t = ObjectCast<iPoly>(table.ValueForKey(key.view())); t && links <= shapes;
       t = t->nextZoneiPoly.get(), ++links) {
    if (t == &shape) return true;
  }
  return false;
}

// Every shape once, each in its own zone's cell, each cell's shapes in chain order. A chain
// entry has one zone and so one cell, and within a cell the chain indices rise strictly: no
// index can appear twice, and with as many entries as shapes each appears once. Allocates
// nothing, so that debug builds may check every filing the pass answers from.
bool LaidOutByZone(const ZoneFiling& filing) {
  const size_t cells = static_cast<size_t>(filing.columns) * static_cast<size_t>(filing.rows);
  if (filing.cellStart.size() != cells + 1 || filing.cellStart.front() != 0 ||
      filing.cellStart.back() != filing.byZone.size() ||
      filing.byZone.size() != filing.chain.size() ||
      (filing.edgesLaidOut && filing.edgesByZone.size() != filing.byZone.size())) {
    return false;
  }
  for (size_t cell = 0; cell < cells; ++cell) {
    const int32_t column = filing.firstColumn + static_cast<int32_t>(cell % filing.columns);
    const int32_t row = filing.firstRow + static_cast<int32_t>(cell / filing.columns);
    if (filing.cellStart[cell] > filing.cellStart[cell + 1]) return false;
    for (uint32_t k = filing.cellStart[cell]; k < filing.cellStart[cell + 1]; ++k) {
      const ZoneEntry& entry = filing.byZone[k];
      if (entry.chainIndex >= filing.chain.size()) return false;
      if (k > filing.cellStart[cell] && filing.byZone[k - 1].chainIndex >= entry.chainIndex) {
        return false;
      }
      const ChainEntry& filed = filing.chain[entry.chainIndex];
      if (filed.shape != entry.shape || filed.column != column || filed.row != row ||
          !SameBits(filed.x, entry.x) || !SameBits(filed.y, entry.y) ||
          !SameBits(filed.radius, entry.radius)) {
        return false;
      }
      if (filing.edgesLaidOut && !SameEdges(filing.edgesByZone[k], *entry.shape)) return false;
    }
  }
  return true;
}

// The zones filed: the cells that hold shapes, one for each zone.
size_t FilledCells(const ZoneFiling& filing) {
  size_t filled = 0;
  for (size_t cell = 0; cell + 1 < filing.cellStart.size(); ++cell) {
    filled += filing.cellStart[cell] != filing.cellStart[cell + 1] ? 1 : 0;
  }
  return filled;
}

}  // namespace

bool FilingIsCurrent(const ZoneFiling& filing, const THashTable* table, const iPoly* head) {
  if (table == nullptr || filing.table != table || filing.tableVersion != table->Version() ||
      !filing.zoneOrdered) {
    return false;
  }
  size_t k = 0;
  for (const iPoly* s = head; s; s = s->nextiPoly.get(), ++k) {
    if (k == filing.chain.size() || !SameFigures(filing.chain[k], *s)) return false;
  }
  return k == filing.chain.size();
}

bool ValidateFiling(const ZoneFiling& filing, const THashTable& table, const iPoly* head) {
  if (!FilingIsCurrent(filing, &table, head) || !LaidOutByZone(filing)) return false;
  for (const ChainEntry& entry : filing.chain) {
    if (!FiledUnderItsZone(entry, table, filing.chain.size())) return false;
  }
  // Nothing else in the table: exactly one live entry for each zone filed.
  return static_cast<size_t>(table.count() - table.dummies()) == FilledCells(filing);
}
