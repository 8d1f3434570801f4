// The thresholds at which the core changes how it does its work, each named for what it is.
// None of them changes a result: they choose between ways of computing the same thing, so each
// is set by measurement (bench/README.md) and may move with the machine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace polyglow {

namespace tuning {

/// Crowds from this many shapes on spread the broad phase's pair tests over frameTasks, in
/// blocks of THREADED_CELLS_PER_BLOCK zone cells: below it, waking the workers costs more than
/// they save.
inline constexpr int32_t THREADED_SHAPES = 8192;
inline constexpr int32_t THREADED_CELLS_PER_BLOCK = 2048;
/// The blocks of shapes that the threaded pose update and the broad phase's layout hand out.
inline constexpr int32_t THREADED_SHAPES_PER_BLOCK = 4096;

/// Passes over at least this many shapes in a known order (the pose update of a crowd or of a
/// block of one, the broad phase's layout) fetch the shapes ahead into the cache: below it the
/// shapes stay in the caches from pass to pass, and fetching would be all a pass added.
inline constexpr int32_t FETCH_AHEAD_SHAPES = 4096;

/// A filing with a record refiles the zone table from the last filing (shapes/partition.cpp)
/// when the last one noted this many shapes or none: below it the crowd's shapes and entries
/// stay in the caches, and filing in chain order costs less than the refiling's passes.
inline constexpr size_t REFILED_SHAPES = 4096;

/// A filing that may be stopped asks whether to stop after every this many shapes: often enough
/// that a crowd of millions answers within a fraction of a second, seldom enough that asking
/// costs nothing measurable.
inline constexpr uint32_t STOP_CHECK_SHAPES = 4096;

}  // namespace tuning

}  // namespace polyglow
