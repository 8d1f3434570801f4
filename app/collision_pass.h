// The per-frame collision pass: every shape is tested against the shapes of its own and the
// eight surrounding zones, then drawn, white if any test hit.
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/ipoly.h"

/// Runs the pass over the chain from `head`, using the zone table as Partition left it (no
/// table yet: every shape is drawn in its own colour), as the frame does: right after it, with
/// no shape moved, rescaled or reset since. Zones beyond a shape's reach are then not looked
/// up, since no shape there could pass Collide's circle test. Each shape is drawn exactly
/// once, and every `color` holds its old value afterwards. A hit does not end a shape's search,
/// so intersectX, intersectY end on the last crossing found in the last shape's turn that hit.
/// With drawShapes false the shapes are tested but not drawn (headless tools, benchmarks).
/// When `hits` is given it is cleared and receives, in chain order, 1 for each shape drawn
/// white, else 0; reserve it once and the pass allocates nothing.
int32_t CollisionPass(iPoly* head, bool drawShapes = true, std::vector<uint8_t>* hits = nullptr);
