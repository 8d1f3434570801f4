// The per-frame collision pass: every shape is tested against the shapes of its own and the
// eight surrounding zones, then drawn, white if any test hit.
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/broad_phase.h"
#include "shapes/ipoly.h"

/// Runs the pass over the chain from `head`, using the zone table as Partition left it (no
/// table yet: every shape is drawn in its own colour). Each shape is drawn exactly once, in
/// chain order, and every `color` holds its old value afterwards. A hit does not end a shape's
/// search, so intersectX, intersectY end on the last crossing found in the last shape's turn
/// that hit. With drawShapes false the shapes are tested but not drawn (headless tools,
/// benchmarks). When `hits` is given it is cleared and receives, in chain order, 1 for each
/// shape drawn white, else 0; reserve it once and the pass allocates nothing.
///
/// `filing` is what the Partition that filled the table recorded. While it still describes the
/// table and the chain (FilingIsCurrent) the hits are found zone by zone from it, each pair of
/// shapes in neighbouring zones tested once; otherwise every shape looks up its nine zones in
/// the table. Both give the same hits, crossing and radii. The filing keeps the pass's flags
/// between passes, so that a pass without `hits` allocates nothing either.
int32_t CollisionPass(iPoly* head, ZoneFiling& filing, bool drawShapes = true,
                      std::vector<uint8_t>* hits = nullptr);

/// The pass without a filing: every shape looks up its nine zones in the table.
int32_t CollisionPass(iPoly* head, bool drawShapes = true, std::vector<uint8_t>* hits = nullptr);
