// The collision pass's turn as plainly written, for tests to hold the real pass against.
#pragma once

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace tests {

/// Whether `s`'s turn finds a hit: each of the nine zones around its own looked up by its key
/// text, in the pass's order, and Collide called for every shape on their chains.
inline bool PlainTurnHits(iPoly& s) {
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  bool hit = false;
  // Offsets, not a column counter, which would overflow past the last column.
  for (int32_t di = -1; di <= 1; ++di) {
    for (int32_t dj = -1; dj <= 1; ++dj) {
      const ZoneKey key(i0 + di, j0 + dj);
      for (iPoly* t = ObjectCast<iPoly>(zoneTable->ValueForKey(key.view())); t;
           t = t->nextZoneiPoly.get()) {
        if (s.Collide(*t, 0) != 0) hit = true;
      }
    }
  }
  return hit;
}

}  // namespace tests
