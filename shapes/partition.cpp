// The per-frame partition of the shape chain into zone chains.

#include <cstdint>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

Ref<THashTable> zoneTable;

int32_t iPoly::Partition(iPoly* head) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  THashTable& table = *zoneTable;
  table.Clear();
  // Plain pointers along the chain: the chain itself holds every shape for the whole pass.
  for (iPoly* p = head; p != nullptr; p = p->nextiPoly.get()) {
    const int32_t row = ZoneIndex(p->y, zoneHeight);
    const int32_t column = ZoneIndex(p->x, zoneWidth);
    const ZoneNumber rowNumber(row);
    ZoneKey zone{ZoneNumber(column)};
    zone.SetRow(rowNumber);
    const uint32_t hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
    // A zone key of a screen-sized world fits the text's in-place storage: no allocation.
    // Most shapes stay in their zone from frame to frame; comparing is cheaper than copying,
    // and the table's comparison by groups of code units is cheaper than the standard one
    // (8 instructions a shape instead of 40).
    if (!THashTable::SameUnits(p->key, zone.view())) p->key.assign(zone.view());
    // The shape becomes the head of its zone's chain, in front of the shapes filed before it.
    // Exchange does the lookup and the insertion in one probe; the old head stays held by the
    // returned reference until the link to it is made.
    Ref<Object> previousHead = table.Exchange(zone.view(), hash, Ref<Object>(p));
    p->nextZoneiPoly = ObjectCast<iPoly>(previousHead.get());
  }
  return 0;
}
