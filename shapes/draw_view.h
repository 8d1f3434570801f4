// Drawing the crowd and the grid through a view, with a level of detail for shapes too small to
// show their outline.
#pragma once

#include <cstdint>
#include <span>

#include "shapes/ipoly.h"
#include "shapes/view.h"

namespace polyglow {

/// A shape whose outline would span fewer screen pixels than this is drawn as a dot.
inline constexpr float DOT_SIZE = 3;
/// Below this many screen pixels a shape's glow would be a blur no wider than its outline: the
/// outline is drawn as a one-pixel line of its colour instead.
inline constexpr float OUTLINE_SIZE = 10;
/// Grid lines closer than this many screen pixels are not drawn.
inline constexpr float MIN_GRID_SPACING = 4;

/// Draws every shape of the chain from `head` as `view` shows it, in chain order, white where
/// `hits` (one flag per shape in chain order; missing flags count as 0) holds a 1, else in its
/// colour. Under the identity view each shape is drawn by Draw, exactly as without a view.
/// Otherwise a shape off the screen is skipped; one that spans at least OUTLINE_SIZE pixels is
/// drawn as glow lines scaled by the zoom; a smaller one adds its colour to the screen's dot
/// layer, along its outline's edges down to DOT_SIZE pixels and as a dot below. The layer is
/// drawn once, at the end. `color` is left as it was.
void DrawShapes(iPoly* head, std::span<const uint8_t> hits, const View& view);

/// The zone grid over a world of worldWidth x worldHeight pixels as `view` shows it; under the
/// identity view it is iPoly::DrawGrid, over the whole graphics. Nothing when the lines would be
/// closer than MIN_GRID_SPACING pixels.
void DrawGrid(const View& view, int worldWidth, int worldHeight);

}  // namespace polyglow
