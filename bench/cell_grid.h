// The uniform grid of CELL_SIZE cells that the grid and flat rows share: which cell a place is
// in, the counting sort by cell, and the walk that meets every pair of neighbouring cells once.
// Cells are numbered column by column: cell = column * rows + row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench/impl.h"

namespace bench {

/// The world's cells: positions run from 0 to the world's side inclusive (the wrap is strictly
/// beyond it).
struct CellGrid {
  explicit CellGrid(World world)
      : columns(static_cast<int32_t>(world.width / CELL_SIZE) + 1),
        rows(static_cast<int32_t>(world.height / CELL_SIZE) + 1) {}
  size_t cells() const { return static_cast<size_t>(columns) * static_cast<size_t>(rows); }
  const int32_t columns;
  const int32_t rows;
};

/// Truncation of a coordinate known to be at least 0; anything outside the world, or NaN, goes
/// to the nearest border cell, which keeps neighbours neighbours.
inline int32_t CellIndex(float coordinate, int32_t cells) {
  const float index = coordinate / CELL_SIZE;
  if (!(index >= 0)) return 0;
  if (index >= static_cast<float>(cells - 1)) return cells - 1;
  return static_cast<int32_t>(index);
}

inline int32_t CellOf(const CellGrid& grid, float x, float y) {
  return CellIndex(x, grid.columns) * grid.rows + CellIndex(y, grid.rows);
}

/// A counting sort of items 0 .. cellOf.size() - 1 by cell: afterwards the items of cell c are
/// placed at starts[c] up to starts[c + 1], in index order, through `place(position, item)`.
/// Counted and summed, starts[c] is where cell c ends; placed from the back, it comes down to
/// where the cell starts. `starts` holds cells + 1 bounds.
template <class Place>
void SortByCell(const std::vector<int32_t>& cellOf, std::vector<uint32_t>* starts, Place&& place) {
  std::fill(starts->begin(), starts->end(), 0);
  for (const int32_t cell : cellOf) ++(*starts)[static_cast<size_t>(cell)];
  for (size_t c = 1; c < starts->size(); ++c) (*starts)[c] += (*starts)[c - 1];
  for (size_t i = cellOf.size(); i-- > 0;) {
    place(--(*starts)[static_cast<size_t>(cellOf[i])], static_cast<uint32_t>(i));
  }
}

/// Every cell's turn: `within(cell)`, then `between(cell, other)` for its four forward
/// neighbours (north-east, east, south-east and south) that exist. Two squares that overlap lie
/// less than two radii (about 30 pixels) apart, so in the same cell or neighbouring ones; the
/// four forward ones meet each neighbouring pair of cells once.
template <class Within, class Between>
void ForEachCellTurn(const CellGrid& grid, Within&& within, Between&& between) {
  for (int32_t column = 0; column < grid.columns; ++column) {
    for (int32_t row = 0; row < grid.rows; ++row) {
      const int32_t cell = column * grid.rows + row;
      within(cell);
      const bool east = column + 1 < grid.columns, below = row + 1 < grid.rows, above = row > 0;
      if (above && east) between(cell, cell + grid.rows - 1);
      if (east) between(cell, cell + grid.rows);
      if (below && east) between(cell, cell + grid.rows + 1);
      if (below) between(cell, cell + 1);
    }
  }
}

}  // namespace bench
