// Fetching ahead in a pass over a crowd too large for the caches, whose order the pass knows in
// advance (an array of the shapes): without it each shape waits for its object, then for the
// arrays of its outlines, whose addresses are in the object. A pass asks for the object of the
// shape OBJECT_AHEAD places on and for the arrays of the one OUTLINES_AHEAD on, whose object has
// arrived by then. Fetching changes nothing but the cache; in a crowd that fits the caches it
// would be all a pass added, so passes over fewer than tuning::FETCH_AHEAD_SHAPES shapes leave
// it out.
#pragma once

#include <cstddef>

#include "containers/tuning.h"
#include "shapes/ipoly.h"

namespace polyglow::shapes {

inline constexpr std::size_t OBJECT_AHEAD = 16;
inline constexpr std::size_t OUTLINES_AHEAD = 8;

/// Every cache line of the shape object.
inline void FetchObject(const iPoly& shape) {
  const char* const at = reinterpret_cast<const char*>(&shape);
  // The object need not start a line, so its last byte may lie on one line more.
  for (std::size_t offset = 0; offset < sizeof(iPoly); offset += 64) {
    __builtin_prefetch(at + offset);
  }
  __builtin_prefetch(at + sizeof(iPoly) - 1);
}

/// The arrays of the drawn outline, and of the collision outline when there is one; an outline
/// of the demo's squares lies within one line of each.
inline void FetchOutlines(const iPoly& shape) {
  __builtin_prefetch(shape.vx.data());
  __builtin_prefetch(shape.vy.data());
  __builtin_prefetch(shape.visible.data());
  if (shape.ccount != 0) {
    __builtin_prefetch(shape.cvx.data());
    __builtin_prefetch(shape.cvy.data());
  }
}

/// Whether a pass over `shapes` shapes (a crowd, or a block of one) fetches ahead.
inline bool FetchesAhead(std::size_t shapes) {
  return shapes >= static_cast<std::size_t>(tuning::FETCH_AHEAD_SHAPES);
}

/// visit(k) for every k in [begin, end), in order; with `fetch`, the shapes ahead fetched as
/// above, `shapeAt(k)` being the shape that visit(k) will touch.
template <class ShapeAt, class Visit>
[[gnu::always_inline]] inline void ForShapesFetchingAhead(std::size_t begin, std::size_t end,
                                                          bool fetch, ShapeAt&& shapeAt,
                                                          Visit&& visit) {
  if (!fetch) {
    for (std::size_t k = begin; k < end; ++k) visit(k);
    return;
  }
  for (std::size_t k = begin; k < end; ++k) {
    if (end - k > OBJECT_AHEAD) FetchObject(shapeAt(k + OBJECT_AHEAD));
    if (end - k > OUTLINES_AHEAD) FetchOutlines(shapeAt(k + OUTLINES_AHEAD));
    visit(k);
  }
}

}  // namespace polyglow::shapes
