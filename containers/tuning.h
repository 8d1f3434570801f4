// The thresholds at which the core changes how it does its work, each named for what it is.
// None of them changes a result: they choose between ways of computing the same thing, so each
// is set by measurement (bench/README.md) and may move with the machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tuning {

/// Slot arrays from this many slots on no longer stay in the caches nearest the core between
/// frames: THashTable's Clear and growth then fetch the entries (and their values) a few slots
/// ahead of the one they handle.
inline constexpr size_t kTableFetchAheadSlots = 4096;

/// Zone tables from this many slots on come with crowds whose shapes and entries outgrow the
/// caches: Partition then fetches the slot and the old chain head of the shapes ahead.
inline constexpr int32_t kPartitionFetchAheadSlots = 1 << 16;

/// Partition lays the shapes out zone by zone when the grid of cells covering every occupied
/// zone has at most this many cells per shape, plus kSpareGridCells: the grid is cleared and
/// walked every frame, and a sparse crowd (a few shapes far apart) is answered by the plain
/// walk instead of by a grid mostly empty.
inline constexpr int64_t kGridCellsPerShape = 8;
inline constexpr int64_t kSpareGridCells = 4096;

/// Crowds from this many shapes on spread the collision pass's pair tests over frameTasks, in
/// blocks of kThreadedCellsPerBlock zone cells: below it, waking the workers costs more than
/// they save.
inline constexpr int32_t kThreadedShapes = 8192;
inline constexpr int32_t kThreadedCellsPerBlock = 2048;

}  // namespace tuning
