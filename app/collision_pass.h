// The per-frame collision pass: every shape is tested against the shapes of its own and the
// eight surrounding zones, then drawn, white if any test hit.
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/ipoly.h"

/// Runs the pass over the chain from `head`, using the zone table as Partition left it.
/// With drawShapes false the shapes are tested but not drawn (headless tools, benchmarks).
/// When `hits` is given it receives, in chain order, 1 for each shape drawn white, else 0.
int32_t CollisionPass(iPoly* head, bool drawShapes = true, std::vector<uint8_t>* hits = nullptr);
