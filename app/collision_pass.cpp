// The collision pass. Hit flags do not depend on the order in which pairs are tested: the 3 x 3
// block relation is symmetric, and Collide answers the same from both sides. So with a current
// filing the flags are computed zone by zone over the filing's zone-ordered layout, each pair
// once; the shapes are then drawn in chain order, and the last crossing is found by walking
// once more, plainly, the turn of the last shape that hit.
#include "app/collision_pass.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "containers/hash_table.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "shapes/outline.h"
#include "shapes/zone.h"

namespace {

// One shape's turn as the plain walk takes it: each of the nine zones of its block looked up by
// key, columns outer, and Collide called for every shape of their chains, itself included
// (Collide gives 0 for it). A hit does not end the walk, so intersectX, intersectY end on the
// turn's last crossing.
bool PlainTurnHits(iPoly& s, const THashTable& zones) {
  // Truncation toward zero, the rule Partition files by, so s is found in its own zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  bool hit = false;
  // Offsets, not a column counter, which would overflow past the last column.
  for (int32_t di = -1; di <= 1; ++di) {
    for (int32_t dj = -1; dj <= 1; ++dj) {
      const ZoneKey key(i0 + di, j0 + dj);
      for (iPoly* t = ObjectCast<iPoly>(zones.ValueForKey(key.view())); t;
           t = t->nextZoneiPoly.get()) {
        if (s.Collide(*t, 0) != 0) hit = true;
      }
    }
  }
  return hit;
}

// Collide of two different shapes with both radii known, on the filed figures, which are the
// shapes' own (FilingIsCurrent): the circle test, then the edges, by `cross` on the two places
// in the layout. A hit flags both.
template <class Cross>
[[gnu::always_inline]] inline void TestPair(const ZoneEntry* shapes, uint32_t a, uint32_t b,
                                            const Cross& cross, uint8_t* flags) {
  if (!shapes::CirclesMeet(shapes[a], shapes[b])) return;
  if (!cross(a, b)) return;
  // Blocks of cells on other threads may flag the same shape; every store writes 1, so the
  // flags end the same whoever stores first.
  std::atomic_ref(flags[shapes[a].chainIndex]).store(1, std::memory_order_relaxed);
  std::atomic_ref(flags[shapes[b].chainIndex]).store(1, std::memory_order_relaxed);
}

// The radii still 0 that Collide would compute in a plain walk: that of every shape with another
// in its 3 x 3 block, which the walk meets in a Collide. A radius computed from 0 does not
// depend on when, so computing them all first gives the walk's radii, and the pair test below
// never meets a radius of 0. The filing's figures follow, so that it stays current.
void ComputeMissingRadii(ZoneFiling& filing) {
  const uint32_t* const start = filing.cellStart.data();
  const size_t columns = static_cast<size_t>(filing.columns);
  const size_t cells = columns * static_cast<size_t>(filing.rows);
  for (size_t cell = 0; cell < cells; ++cell) {
    if (start[cell] == start[cell + 1]) continue;
    // A filled cell lies inside the border: the three rows of its block are three runs.
    const size_t above = cell - columns, below = cell + columns;
    const uint32_t inBlock = (start[above + 2] - start[above - 1]) +
                             (start[cell + 2] - start[cell - 1]) +
                             (start[below + 2] - start[below - 1]);
    if (inBlock < 2) continue;
    for (uint32_t k = start[cell]; k < start[cell + 1]; ++k) {
      ZoneEntry& entry = filing.byZone[k];
      if (entry.radius != 0.0f) continue;
      entry.shape->CalcRadius();
      entry.radius = entry.shape->radius;
      filing.chain[entry.chainIndex].radius = entry.radius;
    }
  }
}

// Every pair of shapes in the same or neighbouring zones, once: each shape against the shapes
// after it in its own zone and in the zone east of it, which follow it in the layout, and
// against the three zones below (south-west, south, south-east), which are one run too. The
// zones west and above have had their turn.
template <class Cross>
void FlagHitsInCells(const ZoneFiling& filing, const Cross& cross, size_t firstCell, size_t endCell,
                     uint8_t* flags) {
  const ZoneEntry* const shapes = filing.byZone.data();
  const uint32_t* const start = filing.cellStart.data();
  const size_t columns = static_cast<size_t>(filing.columns);
  for (size_t cell = firstCell; cell < endCell; ++cell) {
    // An empty cell has no turn; a filled one lies inside the border, so its neighbours' runs
    // are all in the grid.
    if (start[cell] == start[cell + 1]) continue;
    const uint32_t sameOrEastEnd = start[cell + 2];
    const uint32_t belowStart = start[cell + columns - 1];
    const uint32_t belowEnd = start[cell + columns + 2];
    for (uint32_t a = start[cell]; a < start[cell + 1]; ++a) {
      for (uint32_t b = a + 1; b < sameOrEastEnd; ++b) TestPair(shapes, a, b, cross, flags);
      for (uint32_t b = belowStart; b < belowEnd; ++b) TestPair(shapes, a, b, cross, flags);
    }
  }
}

// The cells' turns, split over frameTasks in blocks of cells for a large crowd. A turn reads
// only the filing and writes only flags, so the blocks may run in any order.
template <class Cross>
void FlagHitsByZone(const ZoneFiling& filing, const Cross& cross, uint8_t* flags) {
  const size_t cells = static_cast<size_t>(filing.columns) * static_cast<size_t>(filing.rows);
  const bool threaded = frameTasks != nullptr && cells <= INT32_MAX &&
                        filing.byZone.size() >= static_cast<size_t>(tuning::kThreadedShapes);
  if (!threaded) {
    FlagHitsInCells(filing, cross, 0, cells, flags);
    return;
  }
  const int32_t blockCells = tuning::kThreadedCellsPerBlock;
  ForBlocks(frameTasks, static_cast<int32_t>(cells), blockCells, [&](int32_t begin, int32_t end) {
    FlagHitsInCells(filing, cross, static_cast<size_t>(begin), static_cast<size_t>(end), flags);
  });
}

// The edge test of the pair at two places of the layout: on the laid-out edges when the filing
// has them, else on the shapes' outlines.
void FlagHitsByZone(const ZoneFiling& filing, uint8_t* flags) {
  if (filing.edgesLaidOut) {
    const shapes::WorldEdges* const edges = filing.edgesByZone.data();
    const auto cross = [edges](uint32_t a, uint32_t b) {
      return shapes::WorldEdgesCross(edges[a], edges[b]);
    };
    FlagHitsByZone(filing, cross, flags);
    return;
  }
  const ZoneEntry* const shapes = filing.byZone.data();
  const auto cross = [shapes](uint32_t a, uint32_t b) {
    return shapes::CollideOutlines(*shapes[a].shape, *shapes[b].shape, 0) != 0;
  };
  FlagHitsByZone(filing, cross, flags);
}

// Draws a shape as its turn ends: white for this one Draw only, so that a shape is white exactly
// in the frames in which its own turn finds a hit.
void DrawTurn(iPoly& s, bool hit) {
  const int32_t saved = s.color;
  if (hit) s.color = -1;
  s.Draw();
  s.color = saved;
}

bool FilingAnswers(const ZoneFiling& filing, const THashTable* zones, const iPoly* head) {
  if (!FilingIsCurrent(filing, zones, head)) return false;
#ifndef NDEBUG
  if (!ValidateFiling(filing, *zones, head)) return false;
#endif
  return true;
}

}  // namespace

int32_t CollisionPass(iPoly* head, ZoneFiling& filing, bool drawShapes,
                      std::vector<uint8_t>* hits) {
  const THashTable* const zones = zoneTable.get();
  if (!FilingAnswers(filing, zones, head)) return CollisionPass(head, drawShapes, hits);
  if (!filing.everyRadiusKnown) ComputeMissingRadii(filing);
  std::vector<uint8_t>& flags = hits != nullptr ? *hits : filing.passFlags;
  flags.assign(filing.chain.size(), 0);
  FlagHitsByZone(filing, flags.data());
  iPoly* lastHit = nullptr;
  size_t k = 0;
  for (iPoly* s = head; s; s = s->nextiPoly.get(), ++k) {
    if (flags[k] != 0) lastHit = s;
    if (drawShapes) DrawTurn(*s, flags[k] != 0);
  }
  // Its turn is the last that hits in chain order, so the crossings its walk finds last are the
  // ones a pass of plain turns would end on.
  if (lastHit != nullptr) PlainTurnHits(*lastHit, *zones);
  return 0;
}

int32_t CollisionPass(iPoly* head, bool drawShapes, std::vector<uint8_t>* hits) {
  if (hits) hits->clear();
  const THashTable* const zones = zoneTable.get();
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const bool hit = zones != nullptr && PlainTurnHits(*s, *zones);
    if (drawShapes) DrawTurn(*s, hit);
    if (hits) hits->push_back(hit ? 1 : 0);
  }
  return 0;
}
