// The collision pass's turn as plainly written, for tests to hold the real pass against.
#pragma once

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace tests {

/// Whether `s`'s turn finds a hit: each of the nine zones around its own looked up by its key
/// text, in the pass's order, and Collide called for every shape on their chains.
inline bool PlainTurnHits(polyglow::iPoly& s) {
  const int32_t i0 = polyglow::ZoneIndex(s.x, polyglow::zoneWidth);
  const int32_t j0 = polyglow::ZoneIndex(s.y, polyglow::zoneHeight);
  bool hit = false;
  // Offsets, not a column counter, which would overflow past the last column.
  for (int32_t di = -1; di <= 1; ++di) {
    for (int32_t dj = -1; dj <= 1; ++dj) {
      const polyglow::ZoneKey key(i0 + di, j0 + dj);
      for (polyglow::iPoly* t =
               polyglow::ObjectCast<polyglow::iPoly>(polyglow::zoneTable->ValueForKey(key.view()));
           t; t = t->nextZoneiPoly.get()) {
        if (s.Collide(*t, 0) != 0) hit = true;
      }
    }
  }
  return hit;
}

}  // namespace tests
