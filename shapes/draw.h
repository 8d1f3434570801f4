// Drawing a crowd: each shape in its own colour, or in white where the broad phase found it
// touching another.
#pragma once

#include <cstdint>
#include <span>

#include "shapes/ipoly.h"

namespace polyglow {

/// The colour of a shape that touches another: opaque white.
inline constexpr int32_t HIT_COLOR = -1;

/// Draws the drawn outline of `shape` as glow lines in the low 24 bits of `color`, whatever
/// the shape's own colour.
void DrawShape(iPoly& shape, int32_t color);

/// Draws every shape of the chain from `head` in chain order: white where `hits` (one flag per
/// shape, in chain order, as BroadPhase::Hits gives them) is non-zero, else in its own colour,
/// which is left as it is. Shapes past the end of `hits` are drawn in their own colour.
void DrawCrowd(iPoly* head, std::span<const uint8_t> hits);

}  // namespace polyglow
