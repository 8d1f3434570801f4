// The per-frame partition of the shape chain into zone chains.

#include <array>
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
    uint32_t hash;
    // Most shapes stay in their zone from frame to frame: comparing the key is cheaper than
    // writing it. The key of a screen-sized world is compared in registers; written out piece
    // by piece and read back in words it would stall the lookup that reads it.
    if (PacksInZoneKeys(column) && PacksInZoneKeys(row)) {
      const PackedNumber rowNumber = PackNumber(row);
      const PackedZoneKey zone(PackColumnPart(PackNumber(column)), rowNumber);
      hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
      if (!zone.SameAs(p->key)) {
        std::array<char16_t, PackedZoneKey::CAPACITY> scratch;
        p->key.assign(zone.Write(scratch));
      }
    } else {
      const ZoneNumber rowNumber(row);
      ZoneKey zone{ZoneNumber(column)};
      zone.SetRow(rowNumber);
      hash = ZoneHashOnRow(ZoneColumnPartHash(column), rowNumber);
      if (!THashTable::SameUnits(p->key, zone.view())) p->key.assign(zone.view());
    }
    // The shape becomes the head of its zone's chain, in front of the shapes filed before it.
    // Exchange does the lookup and the insertion in one probe, and reads the key from the
    // shape, where it has been in place since the shape last changed zone. The old head's
    // reference moves from the table to the link, without counting.
    p->nextZoneiPoly = RefCast<iPoly>(table.Exchange(p->key, hash, Ref<Object>(p)));
  }
  return 0;
}
