// What the hardening tests and programs share: the demo's crowd torn down so that every byte
// comes back, and a chain built from a list of shapes.
#pragma once

#include <initializer_list>

#include "containers/hash_table.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

namespace hardening {

/// A zone chain links a shape to one before it in the shape chain, so after a partition two
/// shapes of one zone hold each other and counting alone never frees them. Dropping the zone
/// table and every zone link first lets the last reference to the head free the whole crowd.
inline void UnlinkZones(polyglow::iPoly* head) {
  polyglow::zoneTable = nullptr;
  for (polyglow::iPoly* s = head; s; s = s->nextiPoly.get()) s->nextZoneiPoly = nullptr;
}

/// Links the shapes through nextiPoly in the order given; the first is the head.
inline void ChainInOrder(std::initializer_list<polyglow::iPoly*> shapes) {
  polyglow::iPoly* previous = nullptr;
  for (polyglow::iPoly* s : shapes) {
    if (previous) previous->nextiPoly = polyglow::Ref<polyglow::iPoly>(s);
    previous = s;
  }
  if (previous) previous->nextiPoly = nullptr;
}

}  // namespace hardening
