// The broad phase: which shapes of a crowd overlap, found by sorting the shapes into cells and
// testing only shapes in nearby cells against each other.
//
// A BroadPhase works in one call and answers from it: Update files every shape of a chain and
// tests the pairs its cells bring together; Hits, Pairs and ForEachPair then read what that
// Update found, and nothing done to the shapes afterwards changes the answers until the next
// Update. There is no filing that could go stale between the two.
//
// Two kinds of instance:
//   - BroadPhase(OVER_ZONE_TABLE), the demo's: Partition files the chain into the module-level
//     zoneTable of 40 x 40 zones, and each shape is tested against the shapes of its own and
//     the eight surrounding zones, the rule the demo's pass has always had. Shapes of the
//     demo's size (a radius under 20) are found whatever their zones; larger ones may be
//     missed, as that rule misses them.
//   - BroadPhase() or BroadPhase(cellSize), a user's: cells of its own, touching neither the
//     zone table nor any shape's zone link or key, so any number of instances can work on the
//     same or different crowds. Every overlapping pair is found whatever the shapes' sizes:
//     the cells follow the largest shape, or, when given, the block of cells searched around a
//     shape is widened until it reaches as far as the largest two shapes can overlap.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

#include "containers/hash_table.h"
#include "containers/uninitialized_allocator.h"
#include "platform/api.h"
#include "platform/object.h"
#include "shapes/outline.h"

namespace polyglow {

class iPoly;

/// A shape as Partition filed it, in the order of the shape chain: the figures the pair test
/// reads, and the zone it was filed under.
struct ChainEntry {
  iPoly* shape;
  float x;
  float y;
  float radius;
  int32_t column;
  int32_t row;
};

/// What Partition keeps with a filing record from one filing to the next, so that the next
/// one builds on it: the entry of every zone it filed, on a grid of the zones' range, while the
/// table is the one it filed (by its version), and its working arrays, which keep their
/// capacity. Nothing here is for a caller to read or change.
struct ZoneRefiling {
  struct Zone {
    int32_t column;
    int32_t row;
  };

  /// The table the entries are in, held so that no other table takes its address.
  Ref<THashTable> table;
  uint64_t version = 0;
  int32_t firstColumn = 0;
  int32_t firstRow = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  /// Row by row over the grid; null for a zone not filed.
  std::vector<TEntry*> entryOfCell;

  /// The shapes of the last walk of the chain, in chain order, each held: the next walk reads
  /// them before it knows whether they still form the chain, so none may go in between.
  std::vector<Ref<Object>> walked;
  /// Per block of shapes of a walk over `walked`: the range of its zones, how many keys
  /// changed and how many of them it wrote, whether some radius was unknown, and whether each
  /// shape's next in the chain was the one held after it.
  struct WalkedBlock {
    int32_t firstColumn = INT32_MAX;
    int32_t lastColumn = INT32_MIN;
    int32_t firstRow = INT32_MAX;
    int32_t lastRow = INT32_MIN;
    uint32_t keysChanged = 0;
    uint32_t keysWritten = 0;
    bool someRadiusUnknown = false;
    bool linkedAsHeld = true;
  };
  std::vector<WalkedBlock> walkedBlocks;
  /// Per block of such a walk, from the block's first place on, the places of the shapes whose
  /// keys are no longer their zones'.
  std::vector<uint32_t, UninitializedAllocator<uint32_t>> keyChanged;
  /// Per block of such a walk, from the block's first place on, the keys it wrote as it went:
  /// the shape's place and its old key, put back should the walk turn out not to be the chain.
  struct OldKey {
    static constexpr size_t UNITS = 7;
    uint32_t at;
    uint32_t length;
    char16_t units[UNITS];
  };
  std::vector<OldKey, UninitializedAllocator<OldKey>> oldKeys;
  /// Per shape in chain order, its zone link as the filing found it; sized to the chain as it
  /// is walked.
  std::vector<iPoly*, UninitializedAllocator<iPoly*>> links;
  /// Per cell of this filing's grid, whether a shape came in it yet, and its last shape so far
  /// in chain order (null for none).
  std::vector<uint8_t> cellStarted;
  std::vector<iPoly*> headOfCell;
  /// Per zone in the order of the zones' first shapes: its column and row.
  std::vector<Zone> zones;
  std::vector<THashTable::RefillKey> keys;
  /// The zone links that change: the shape, and its new link.
  std::vector<std::pair<iPoly*, iPoly*>> relinks;
};

/// What Partition notes beside the zone table when asked: every shape filed, in chain order,
/// and the range of the zones. Plain data; its vectors keep their capacity, so a steady crowd
/// allocates nothing. It holds the shapes of the chain it last walked until the next filing
/// with it, or its end, as the zone table holds the shapes it filed.
struct ZoneFiling {
  /// Sized by Partition as it goes, each entry written once.
  std::vector<ChainEntry, UninitializedAllocator<ChainEntry>> chain;
  int32_t firstColumn = INT32_MAX;
  int32_t lastColumn = INT32_MIN;
  int32_t firstRow = INT32_MAX;
  int32_t lastRow = INT32_MIN;
  /// Some radius was 0 when filed: Collide computes it when it first meets the shape with
  /// another, and so does the broad phase for every shape with another in its block.
  bool someRadiusUnknown = false;
  /// The filing was stopped before the end of the chain: `chain` holds the shapes filed so far.
  bool stopped = false;
  /// Work that reads the shapes noted and nothing of the zone table, the zone links or the
  /// shapes' counts, and must not throw: once the whole chain is noted, Partition may run
  /// `beside(besideContext)` on a thread of frameTasks while it fills the table, and waits for
  /// it before it returns. `besideRan` says whether it did. Null: no such work.
  void (*beside)(void* context) = nullptr;
  void* besideContext = nullptr;
  bool besideRan = false;
  ZoneRefiling refiling;
};

/// Two shapes whose outlines cross, by their places in the chain given to Update: first <
/// second.
struct ShapePair {
  uint32_t first;
  uint32_t second;
};

class POLYGLOW_API BroadPhase {
 public:
  struct OverZoneTable {};
  static constexpr OverZoneTable OVER_ZONE_TABLE{};

  /// A user's instance whose cells follow the shapes: each as wide as the largest shape.
  BroadPhase() = default;
  /// A user's instance with cells `cellSize` pixels wide (0, a negative or a non-finite size:
  /// cells following the shapes). A shape wider than a cell widens the block searched.
  explicit BroadPhase(float cellSize);
  /// The demo's instance, over the module-level zoneTable (made by Update if nobody has).
  explicit BroadPhase(OverZoneTable);
  /// Cuts the zone links of the shapes the last Update filed and empties the table, when the
  /// table still holds that filing: the zone chains and the shape chain hold each other, and
  /// dropping the instance must let the crowd go with its last reference.
  ~BroadPhase();
  BroadPhase(const BroadPhase&) = delete;
  BroadPhase& operator=(const BroadPhase&) = delete;

  /// Files the chain from `head` and finds every overlapping pair. Over the zone table, shapes
  /// whose radius is 0 and that have another shape in their block get their radius computed, as
  /// Collide would; a user's instance computes every radius still 0, since the largest sizes
  /// its cells. Over the zone table, intersectX, intersectY end where a pass of plain turns (every
  /// shape in chain order testing its 3 x 3 block with Collide) would leave them. Allocates nothing
  /// once its arrays have grown to the crowd.
  ///
  /// `stop`, when given, is asked on the calling thread every few thousand shapes while the
  /// chain is filed into the zone table, and between the stages after (the pair search, which a
  /// large crowd on several threads runs beside the filing, counting as one); when it answers true
  /// the Update ends there, not answered: Shapes, Hits and Pairs are empty until the next Update,
  /// which starts afresh. The zone table then holds part of the crowd, and the shapes not yet
  /// filed keep their zone links of before (ReleaseZones cuts them all).
  void Update(iPoly* head, bool (*stop)() = nullptr);

  /// Whether the last Update ran to its end; false before the first.
  bool Answered() const { return answered_; }

  /// The shapes the last Update filed, in chain order.
  std::span<const ChainEntry> Shapes() const { return filing_.chain; }
  /// One flag per shape, in chain order: 1 when its outline crosses another's.
  std::span<const uint8_t> Hits() const { return hits_; }
  /// Every overlapping pair once, by chain places, in the order the cells were walked.
  std::span<const ShapePair> Pairs() const { return pairs_; }
  /// Calls `visit(iPoly& a, iPoly& b)` for every overlapping pair once.
  template <class Visit>
  void ForEachPair(Visit&& visit) const {
    for (const ShapePair& pair : pairs_) {
      visit(*filing_.chain[pair.first].shape, *filing_.chain[pair.second].shape);
    }
  }

  /// Whether the last Update walked cells in order (the shapes sorted by cell), rather than
  /// looking up each shape's nine zones in the zone table, which it does only over the zone
  /// table when the occupied zones lie too far apart for a grid of cells.
  bool ZoneOrdered() const { return zoneOrdered_; }
  /// Whether the last Update laid out the world edges of every shape beside it, which it does
  /// when every active outline has five vertices, and tested the edges from there.
  bool EdgesLaidOut() const { return zoneOrdered_ && edgesLaidOut_; }
  /// The cell size the last Update used, and how many cells on each side of a shape's own it
  /// searched.
  double CellSize() const { return cellSize_; }
  int32_t Reach() const { return reach_; }

  /// The full check of what the last Update built, against the shapes and the table as they
  /// stand: every shape once in its cell, the cells in order, each shape's figures and edges
  /// its own, and over the zone table each shape on its own zone's chain under its key and the
  /// table holding exactly those zones. False at the first thing that does not match. Updates
  /// check it themselves in builds with POLYGLOW_VALIDATE.
  bool Validate() const;

 private:
  struct ZoneEntry {
    float x;
    float y;
    float radius;
    uint32_t chainIndex;
    iPoly* shape;
  };

  bool FileInZoneTable(iPoly* head, bool (*stop)());
  bool SetUpZoneCells();
  void FindPairsInZoneCells();
  static void FindPairsBesideFiling(void* context);
  void ForgetStoppedUpdate();
  void FileInOwnCells(iPoly* head);
  void ChooseOwnCells(double largestRadius, double spanX, double spanY);
  bool GridFits(int64_t columns, int64_t rows) const;
  void SortByCell();
  void LayOutByPlace();
  void ComputeMissingRadii();
  void FindPairsByCell();
  template <class Cross>
  void FindPairsByCell(const Cross& cross);
  template <class Cross>
  void FindPairsByCellOnThreads(const Cross& cross, int32_t cells);
  template <class Test>
  void WalkCells(size_t firstCell, size_t endCell, const Test& test) const;
  void FindPairsOfLooseShapes();
  void FindPairsByZoneLookup();
  void RecordPair(uint32_t a, uint32_t b);
  size_t CellOf(const ChainEntry& entry) const;
  bool LaidOutByCell() const;
  bool FiledInZoneTable() const;

  bool overZoneTable_ = false;
  /// The size asked for; 0 when the cells follow the shapes.
  double requestedCellSize_ = 0;
  Ref<THashTable> table_;
  uint64_t tableVersion_ = 0;

  ZoneFiling filing_;
  /// Whether the zones' range fits a grid of cells; else the pairs are found by lookups in the
  /// zone table.
  bool zoneCellsFit_ = false;
  /// What the pair search failed with when it ran beside the filing, on another thread.
  std::exception_ptr besideFailure_;
  /// The grid of cells: cell (c, r) holds column firstColumn + c and row firstRow + r, row by
  /// row, with `reach_` empty columns and rows on every side, so that every cell of an occupied
  /// cell's block is a cell of the grid.
  double cellSize_ = 0;
  double originX_ = 0;
  double originY_ = 0;
  int32_t reach_ = 1;
  int32_t firstColumn_ = 0;
  int32_t firstRow_ = 0;
  int32_t columns_ = 0;
  int32_t rows_ = 0;
  bool zoneOrdered_ = false;
  bool answered_ = false;
  /// The shapes of cell k are byCell_[cellStart_[k]] to byCell_[cellStart_[k + 1] - 1], in
  /// chain order; columns * rows + 1 bounds.
  std::vector<uint32_t> cellStart_;
  std::vector<ZoneEntry> byCell_;
  /// Per shape in chain order, its place in byCell_ (NO_PLACE for a loose one), kept between
  /// Updates so that its capacity stays.
  static constexpr uint32_t NO_PLACE = UINT32_MAX;
  std::vector<uint32_t> chainPlace_;
  /// Per block of shapes laid out, whether all its outlines had five vertices.
  std::vector<uint8_t> blockLaidOut_;
  /// Whether every shape's active outline has five vertices, and so its world edges were laid
  /// out beside it: edgesByCell_[k] belongs to byCell_[k].
  bool edgesLaidOut_ = false;
  std::vector<shapes::WorldEdges> edgesByCell_;
  /// A user's instance: the chain places of the shapes no cell can hold (a position or radius
  /// that is not finite), each tested against every other shape.
  std::vector<uint32_t> loose_;
  /// The plain walk over the zone table: the shapes by address, to name a pair by its places.
  std::vector<std::pair<const iPoly*, uint32_t>> placeOf_;

  std::vector<uint8_t> hits_;
  std::vector<ShapePair> pairs_;
  /// The pairs each block of cells found when the pairs were found on threads, kept between
  /// Updates so that their capacity stays.
  std::vector<std::vector<ShapePair>> blockPairs_;
};

}  // namespace polyglow
