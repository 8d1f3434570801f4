// The broad phase: what Partition records beside the zone table, so that the collision pass can
// find the pairs of shapes in neighbouring zones by walking the zones in order instead of
// looking up nine zone keys for every shape.
//
// Partition files every shape under its zone key as before, and in the same walk notes each
// shape's place, radius and zone in a ZoneFiling. When the occupied zones lie close enough
// together, it then lays the shapes out zone by zone (a counting
// sort over a grid of cells that covers every occupied zone): each zone's shapes are one run of
// that array, and a zone's neighbours are the cells beside it.
#pragma once

#include <cstdint>
#include <vector>

#include "shapes/outline.h"

class THashTable;
class iPoly;

/// A shape as the filing saw it, in the order of the shape chain: the figures the pair test
/// reads, and the zone Partition filed it under.
struct ChainEntry {
  iPoly* shape;
  float x;
  float y;
  float radius;
  int32_t column;
  int32_t row;
  /// The turn and scale of the outline whose edges were laid out.
  float angle;
  float scale;
};

/// A shape in the zone-ordered layout: the figures of the circle test side by side, and where
/// the shape stands in the chain, for its hit flag.
struct ZoneEntry {
  float x;
  float y;
  float radius;
  uint32_t chainIndex;
  iPoly* shape;
};

/// What one Partition filed, for the collision pass of the same frame. Plain data that only
/// Partition writes; its vectors keep their capacity, so a steady crowd allocates nothing.
struct ZoneFiling {
  /// The table filed into, and its Version right after the filing: a table changed since is one
  /// the filing no longer describes.
  const THashTable* table = nullptr;
  uint64_t tableVersion = 0;
  /// Every shape filed, in chain order.
  std::vector<ChainEntry> chain;
  /// No radius was 0 when filed. Collide computes a radius of 0 when it first meets the shape
  /// with another, so the pass computes it for every shape that has another in its block.
  bool everyRadiusKnown = true;
  /// Whether the zone-ordered layout below was built: the grid of cells that covers every
  /// occupied zone is not much larger than the crowd.
  bool zoneOrdered = false;
  /// The grid of cells: cell (c, r) holds the zone (firstColumn + c, firstRow + r), row by row.
  /// A border column on each side and a border row above and below stay empty, so the eight
  /// neighbours of a zone that holds shapes are always cells of the grid.
  int32_t firstColumn = 0;
  int32_t firstRow = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  /// The shapes of cell k are byZone[cellStart[k]] to byZone[cellStart[k + 1] - 1], in chain
  /// order; columns * rows + 1 bounds.
  std::vector<uint32_t> cellStart;
  std::vector<ZoneEntry> byZone;
  /// Whether every shape's active outline has five vertices, and so its world edges were laid
  /// out: edgesByZone[k] is the shape of byZone[k]'s. Else the pass reads the shapes' outlines.
  bool edgesLaidOut = false;
  std::vector<shapes::WorldEdges> edgesByZone;
  /// The collision pass's hit flags, in chain order, kept here between passes so that a pass
  /// allocates nothing; the filing's description of the table does not depend on them.
  std::vector<uint8_t> passFlags;
};

/// The collision pass may answer from `filing`: it was made by the last change of `table`, from
/// the chain at `head` as it stands (the same shapes, in the same order, none moved and no
/// radius changed since, none turned or scaled), and the zone-ordered layout was built. Reads every
/// shape's place once, in chain order; no lookup.
bool FilingIsCurrent(const ZoneFiling& filing, const THashTable* table, const iPoly* head);

/// The full check of a filing against the table and the chains, for debug builds and tests:
/// FilingIsCurrent, every shape in the zone chain of its own zone's key with that key, the
/// table holding exactly the zones filed, and the zone-ordered layout holding every shape once,
/// in its zone's cell and in chain order, with its world edges as its outline gives them now
/// when they were laid out. False at the first thing that does not match.
bool ValidateFiling(const ZoneFiling& filing, const THashTable& table, const iPoly* head);
