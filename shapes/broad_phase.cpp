// The broad phase, top to bottom: filing the shapes (into the zone table, or into a user's own
// cells), the counting sort of the shapes by cell, the walk over every pair of shapes in nearby
// cells, the plain walks for what no grid holds, and the validation.
//
// Hit flags do not depend on the order in which pairs are tested: the block relation is
// symmetric, and Collide answers the same from both sides. So each pair is tested once, cell by
// cell, and both shapes of a hit are flagged.
#include "shapes/broad_phase.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "containers/hash_table.h"
#include "containers/hash_table_enum.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "shapes/bit_cast.h"
#include "shapes/fetch_ahead.h"
#include "shapes/ipoly.h"
#include "shapes/validate.h"
#include "shapes/zone.h"

namespace polyglow {

namespace {

// The grid of cells is laid out when it has at most this many cells per shape, plus
// SPARE_GRID_CELLS: it is cleared and walked on every Update. Over the zone table a sparser
// crowd (a few shapes far apart, infinities, huge coordinates) is answered by looking up each
// shape's zones instead; a user's instance makes its cells coarser until the grid fits.
constexpr int64_t GRID_CELLS_PER_SHAPE = 8;
constexpr int64_t SPARE_GRID_CELLS = 4096;

// A user's cells are never narrower than a pixel: shapes without an outline have no radius to
// size them by.
constexpr double SMALLEST_CELL = 1.0;

// The circle test is float arithmetic, so two centres it lets through may lie a few roundings
// further apart than the exact sum of the radii; a user's cells reach that much further.
constexpr double REACH_MARGIN = 1.0 + 1.0 / 1024;

// How far ahead in the chain the counting sort fetches the counts it will raise, in a crowd
// too large for the caches: the shapes' cells lie in no order the chain follows.
constexpr uint32_t COUNT_AHEAD = 32;

// visit(k) for every k below `count`, in order; with `fetching`, fetch(k + ahead) first while
// there is such a k. Whether to fetch is decided once, outside the loop, so that a crowd that
// fits the caches pays no test a turn for it.
template <class Fetch, class Visit>
[[gnu::always_inline]] inline void ForEachFetchingAhead(uint32_t count, uint32_t ahead,
                                                        bool fetching, const Fetch& fetch,
                                                        const Visit& visit) {
  uint32_t k = 0;
  if (fetching) {
    for (; k + ahead < count; ++k) {
      fetch(k + ahead);
      visit(k);
    }
  }
  for (; k < count; ++k) visit(k);
}

// How far ahead in the chain the layout fetches the places it will write: they lie in no order
// the chain follows, and each is a line the store would otherwise wait to read first.
constexpr size_t PLACE_AHEAD = 16;

// Bit for bit, so that a NaN filed matches the same NaN, and -0 does not match 0.
bool SameBits(float a, float b) {
  return shapes::BitCast<uint32_t>(a) == shapes::BitCast<uint32_t>(b);
}

bool Finite(const ChainEntry& entry) {
  return std::isfinite(entry.x) && std::isfinite(entry.y) && std::isfinite(entry.radius);
}

// One shape's turn as the Parts' pass takes it: each of the nine zones of its block looked up
// by key, columns outer, and Collide called for every shape of their chains, itself included
// (Collide gives 0 for it). A hit does not end the walk, so intersectX, intersectY end on the
// turn's last crossing. `hit` is called with every shape that Collide finds crossing.
template <class Hit>
void PlainTurn(iPoly& s, const THashTable& zones, const Hit& hit) {
  // Truncation toward zero, the rule Partition files by, so s is found in its own zone;
  // ZoneIndex keeps i0 - 1 and i0 + 1 representable for any coordinate.
  const int32_t i0 = ZoneIndex(s.x, zoneWidth);
  const int32_t j0 = ZoneIndex(s.y, zoneHeight);
  // Offsets, not a column counter, which would overflow past the last column.
  for (int32_t di = -1; di <= 1; ++di) {
    for (int32_t dj = -1; dj <= 1; ++dj) {
      const ZoneKey key(i0 + di, j0 + dj);
      for (iPoly* t = ObjectCast<iPoly>(zones.ValueForKey(key.view())); t;
           t = t->nextZoneiPoly.get()) {
        if (s.Collide(*t, 0) != 0) hit(*t);
      }
    }
  }
}

// Every pair of shapes whose cells lie at most `reach` columns and rows apart, once: each shape
// against the shapes after it in its own cell and in the `reach` cells east of it, which
// follow it in the layout, and against the 2 * reach + 1 cells of each of the `reach` rows
// below, which are one run per row. The cells west and above have had their turn. `test` is
// called with the two places in the layout. Inline, so that the demo's reach of 1 is a
// constant in its walk.
//
// With kFetch, `fetch` holds the laid-out edges of a crowd too large for the caches: each
// cell's turn first fetches those of the cell it brings into the window of the farthest row
// below, its last, so that the misses of the shapes it reaches there overlap instead of waiting
// one for another behind the circle tests. `cells` bounds the cells fetched.
template <bool kFetch, class Test>
[[gnu::always_inline]] inline void WalkPairs(const uint32_t* start, size_t columns, size_t reach,
                                             size_t firstCell, size_t endCell, size_t cells,
                                             const shapes::WorldEdges* fetch, const Test& test) {
  for (size_t cell = firstCell; cell < endCell; ++cell) {
    if (kFetch && cell + reach * columns + reach < cells) {
      const size_t last = cell + reach * columns + reach;
      for (uint32_t k = start[last]; k < start[last + 1]; ++k) __builtin_prefetch(fetch + k);
    }
    // An empty cell has no turn; a filled one lies inside the border, so every cell of its
    // block is in the grid.
    if (start[cell] == start[cell + 1]) continue;
    const uint32_t sameRowEnd = start[cell + reach + 1];
    for (uint32_t a = start[cell]; a < start[cell + 1]; ++a) {
      for (uint32_t b = a + 1; b < sameRowEnd; ++b) test(a, b);
      for (size_t below = cell + columns; below <= cell + reach * columns; below += columns) {
        const uint32_t rowEnd = start[below + reach + 1];
        for (uint32_t b = start[below - reach]; b < rowEnd; ++b) test(a, b);
      }
    }
  }
}

// The shape's edges laid out now are the ones filed, bit for bit.
bool SameEdges(const shapes::WorldEdges& edges, iPoly& shape) {
  shapes::WorldEdges now;
  return shapes::LayOutWorldEdges(shape, &now) && std::memcmp(&now, &edges, sizeof now) == 0;
}

// The shape is on the chain of the table's value for its key, and the key is its zone's. A zone
// chain of more than `shapes` links has a cycle or shapes from elsewhere, and the walk stops.
bool FiledUnderItsZone(const ChainEntry& entry, const THashTable& table, size_t shapes) {
  const iPoly& shape = *entry.shape;
  if (entry.column != ZoneIndex(shape.x, zoneWidth) ||
      entry.row != ZoneIndex(shape.y, zoneHeight)) {
    return false;
  }
  const ZoneKey key(entry.column, entry.row);
  if (!THashTable::SameUnits(shape.key, key.view())) return false;
  size_t links = 0;
  for (const iPoly* t = ObjectCast<iPoly>(table.ValueForKey(key.view())); t && links <= shapes;
       t = t->nextZoneiPoly.get(), ++links) {
    if (t == &shape) return true;
  }
  return false;
}

}  // namespace

BroadPhase::BroadPhase(float cellSize)
    : requestedCellSize_(std::isfinite(cellSize) && cellSize > 0 ? cellSize : 0) {}

BroadPhase::BroadPhase(OverZoneTable) : overZoneTable_(true) {}

BroadPhase::~BroadPhase() {
  if (!table_ || table_->Version() != tableVersion_) return;
  // The chains are reached from the table alone, each cut link by link from its head, which
  // the walk holds: a shape filed may have gone already (its zone link cut by hand, the crowd
  // dropped), but every shape the table or a zone link holds is still there.
  Ref<THashTableEnum> values = table_->Values();
  while (values->HasNext() != 0) {
    Ref<iPoly> shape = RefCast<iPoly>(values->NextObject());
    while (shape) {
      Ref<iPoly> next = std::move(shape->nextZoneiPoly);
      shape = std::move(next);
    }
  }
  table_->Clear();
}

void BroadPhase::Update(iPoly* head, bool (*stop)()) {
  pairs_.clear();
  zoneOrdered_ = false;
  answered_ = false;
  if (overZoneTable_) {
    if (!FileInZoneTable(head, stop)) {
      ForgetStoppedUpdate();
      POLYGLOW_ASSERT(Validate());
      return;
    }
  } else {
    FileInOwnCells(head);
  }
  answered_ = true;
  POLYGLOW_ASSERT(Validate());
}

// A stopped Update answers nothing: no shapes, no hits, no pairs. The table still counts as
// this instance's, so that dropping the instance cuts the chains it holds.
void BroadPhase::ForgetStoppedUpdate() {
  filing_.chain.clear();
  hits_.clear();
  pairs_.clear();
  zoneOrdered_ = false;
  edgesLaidOut_ = false;
}

// The demo's filing: Partition files the chain in the zone table and notes every shape's zone;
// the cells are the zones. The pair search needs only the notes, so in a large crowd Partition
// runs it on another thread while it fills the table. False when `stop` stopped it.
bool BroadPhase::FileInZoneTable(iPoly* head, bool (*stop)()) {
  if (!zoneTable) zoneTable = MakeRef<THashTable>();
  table_ = zoneTable;
  const auto stopped = [stop] { return stop != nullptr && stop(); };
  // The filing names this instance only during Partition, however Partition ends.
  struct BesideFiling {
    ZoneFiling& filing;
    BesideFiling(ZoneFiling& f, BroadPhase* self) : filing(f) {
      filing.beside = &BroadPhase::FindPairsBesideFiling;
      filing.besideContext = self;
    }
    ~BesideFiling() {
      filing.beside = nullptr;
      filing.besideContext = nullptr;
    }
  };
  besideFailure_ = nullptr;
  {
    BesideFiling beside(filing_, this);
    iPoly::Partition(head, &filing_, stop);
  }
  if (besideFailure_) std::rethrow_exception(std::exchange(besideFailure_, nullptr));
  tableVersion_ = table_->Version();
  if (filing_.stopped || stopped()) return false;
  if (filing_.besideRan) {
    if (!zoneCellsFit_) FindPairsByZoneLookup();
  } else if (!SetUpZoneCells()) {
    FindPairsByZoneLookup();
  } else {
    SortByCell();
    if (stopped()) return false;
    if (filing_.someRadiusUnknown) ComputeMissingRadii();
    FindPairsByCell();
  }
  if (!zoneCellsFit_) return true;
  if (stopped()) return false;
  zoneOrdered_ = true;
  // The last shape in chain order that hits has the last turn that hits, so the crossings its
  // walk finds last are the ones a pass of plain turns would end on.
  const size_t shapes = filing_.chain.size();
  for (size_t k = shapes; k-- > 0;) {
    if (hits_[k] != 0) {
      PlainTurn(*filing_.chain[k].shape, *table_, [](iPoly&) {});
      break;
    }
  }
  return true;
}

// The grid of cells over the zones' range, a border column on each side and a border row above
// and below, and the hit flags cleared; false when the range is too wide for a grid.
bool BroadPhase::SetUpZoneCells() {
  const size_t shapes = filing_.chain.size();
  hits_.assign(shapes, 0);
  cellSize_ = zoneWidth;
  reach_ = 1;
  // Each side is bounded before the product, which then cannot overflow.
  const int64_t columns = shapes == 0 ? 1 : int64_t{filing_.lastColumn} - filing_.firstColumn + 3;
  const int64_t rows = shapes == 0 ? 1 : int64_t{filing_.lastRow} - filing_.firstRow + 3;
  zoneCellsFit_ = GridFits(columns, rows);
  if (!zoneCellsFit_) return false;
  firstColumn_ = shapes == 0 ? 0 : filing_.firstColumn - 1;
  firstRow_ = shapes == 0 ? 0 : filing_.firstRow - 1;
  columns_ = static_cast<int32_t>(columns);
  rows_ = static_cast<int32_t>(rows);
  return true;
}

void BroadPhase::FindPairsInZoneCells() {
  if (!SetUpZoneCells()) return;
  SortByCell();
  if (filing_.someRadiusUnknown) ComputeMissingRadii();
  FindPairsByCell();
}

// The pair search as the work beside Partition's filing, on another thread: what it fails with
// waits for the calling thread.
void BroadPhase::FindPairsBesideFiling(void* context) {
  BroadPhase& self = *static_cast<BroadPhase*>(context);
  try {
    self.FindPairsInZoneCells();
  } catch (...) {
    self.besideFailure_ = std::current_exception();
  }
}

// A user's filing: every radius still 0 computed, since the cells are sized by the largest,
// then every shape with finite figures placed in a cell counted from the lowest corner of
// the crowd. The zone table and the shapes' zone links and keys are left alone.
void BroadPhase::FileInOwnCells(iPoly* head) {
  table_ = nullptr;
  filing_.chain.clear();
  loose_.clear();
  double largestRadius = 0;
  double lowX = 0, highX = 0, lowY = 0, highY = 0;
  bool anyPlaced = false;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    if (s->radius == 0.0f) s->CalcRadius();
    const ChainEntry entry{s, s->x, s->y, s->radius, 0, 0};
    filing_.chain.push_back(entry);
    if (!Finite(entry)) continue;
    largestRadius = std::max(largestRadius, std::fabs(static_cast<double>(entry.radius)));
    lowX = anyPlaced ? std::min(lowX, double{entry.x}) : entry.x;
    highX = anyPlaced ? std::max(highX, double{entry.x}) : entry.x;
    lowY = anyPlaced ? std::min(lowY, double{entry.y}) : entry.y;
    highY = anyPlaced ? std::max(highY, double{entry.y}) : entry.y;
    anyPlaced = true;
  }
  hits_.assign(filing_.chain.size(), 0);
  originX_ = lowX;
  originY_ = lowY;
  ChooseOwnCells(largestRadius, highX - lowX, highY - lowY);
  for (uint32_t k = 0; k < filing_.chain.size(); ++k) {
    ChainEntry& entry = filing_.chain[k];
    if (!Finite(entry)) {
      loose_.push_back(k);
      continue;
    }
    // At most the span's quotient, which ChooseOwnCells bounded: the subtraction rounds
    // monotonically, so no shape lies beyond the highest.
    entry.column = static_cast<int32_t>(std::floor((entry.x - originX_) / cellSize_));
    entry.row = static_cast<int32_t>(std::floor((entry.y - originY_) / cellSize_));
  }
  SortByCell();
  FindPairsByCell();
  FindPairsOfLooseShapes();
  zoneOrdered_ = true;
}

// The cells of a user's instance: as asked, or as wide as the farthest two shapes can overlap
// from each other; the reach the number of cells that distance takes; both doubled until the
// grid over the crowd's span fits. Doubling always ends: the spans are finite.
void BroadPhase::ChooseOwnCells(double largestRadius, double spanX, double spanY) {
  const double overlapDistance = 2 * largestRadius * REACH_MARGIN;
  double cell =
      requestedCellSize_ > 0 ? requestedCellSize_ : std::max(overlapDistance, SMALLEST_CELL);
  const double mostCells = static_cast<double>(
      GRID_CELLS_PER_SHAPE * static_cast<int64_t>(filing_.chain.size()) + SPARE_GRID_CELLS);
  for (;;) {
    const double reach = std::max(1.0, std::ceil(overlapDistance / cell));
    const double columns = std::floor(spanX / cell) + 1 + 2 * reach;
    const double rows = std::floor(spanY / cell) + 1 + 2 * reach;
    if (columns * rows <= mostCells) {
      cellSize_ = cell;
      reach_ = static_cast<int32_t>(reach);
      firstColumn_ = -reach_;
      firstRow_ = -reach_;
      columns_ = static_cast<int32_t>(columns);
      rows_ = static_cast<int32_t>(rows);
      return;
    }
    cell *= 2;
  }
}

bool BroadPhase::GridFits(int64_t columns, int64_t rows) const {
  const int64_t mostCells =
      GRID_CELLS_PER_SHAPE * static_cast<int64_t>(filing_.chain.size()) + SPARE_GRID_CELLS;
  return columns <= mostCells && rows <= mostCells && columns * rows <= mostCells;
}

size_t BroadPhase::CellOf(const ChainEntry& entry) const {
  return static_cast<size_t>(entry.row - firstRow_) * static_cast<size_t>(columns_) +
         static_cast<size_t>(entry.column - firstColumn_);
}

// The counting sort: the shapes of each cell counted, the counts summed into the cells'
// starts, then every shape placed at its cell's next free place, in chain order. The counts
// sit two cells on, so that placing moves each start to its cell's end, which is the next
// cell's start, and the bounds come out right without a second array. The places are handed
// out in chain order on the calling thread; the copying to them, with the world edges laid out,
// is LayOutByPlace's.
void BroadPhase::SortByCell() {
  const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
  const size_t placed = filing_.chain.size() - loose_.size();
  const uint32_t shapes = static_cast<uint32_t>(filing_.chain.size());
  std::vector<uint32_t>& bound = cellStart_;
  bound.assign(cells + 2, 0);
  // The cell of every shape placed, then its place; NO_PLACE for a shape no cell holds.
  chainPlace_.resize(shapes);
  const bool fetch = shapes::FetchesAhead(shapes);
  const auto fetchCount = [this, &bound](uint32_t k) {
    const ChainEntry& entry = filing_.chain[k];
    if (overZoneTable_ || Finite(entry)) __builtin_prefetch(&bound[CellOf(entry) + 2], 1);
  };
  ForEachFetchingAhead(shapes, COUNT_AHEAD, fetch, fetchCount, [this, &bound](uint32_t k) {
    const ChainEntry& entry = filing_.chain[k];
    if (!overZoneTable_ && !Finite(entry)) {
      chainPlace_[k] = NO_PLACE;
      return;
    }
    const size_t cell = CellOf(entry);
    chainPlace_[k] = static_cast<uint32_t>(cell);
    ++bound[cell + 2];
  });
  for (size_t k = 2; k < bound.size(); ++k) bound[k] += bound[k - 1];
  const auto fetchStart = [this, &bound](uint32_t k) {
    if (chainPlace_[k] != NO_PLACE) __builtin_prefetch(&bound[chainPlace_[k] + 1], 1);
  };
  ForEachFetchingAhead(shapes, COUNT_AHEAD, fetch, fetchStart, [this, &bound](uint32_t k) {
    if (chainPlace_[k] != NO_PLACE) chainPlace_[k] = bound[chainPlace_[k] + 1]++;
  });
  bound.pop_back();
  byCell_.resize(placed);
  edgesByCell_.resize(placed);
  LayOutByPlace();
}

// Every shape copied to its place in the layout, its world edges laid out beside it. Each shape
// writes only its own place, so a large crowd is copied over frameTasks in blocks of shapes;
// each block notes whether all its outlines had five vertices, and the edges count as laid out
// when every block's did. A shape's outline is read here, in chain order, fetched ahead, as are
// the places it goes to, and the pair walk reads its edges in cell order from one line beside
// its neighbours'.
void BroadPhase::LayOutByPlace() {
  const int32_t shapes = static_cast<int32_t>(filing_.chain.size());
  constexpr int32_t BLOCK = tuning::THREADED_SHAPES_PER_BLOCK;
  TaskScheduler* const tasks = shapes >= tuning::THREADED_SHAPES ? frameTasks : nullptr;
  const size_t blocks = static_cast<size_t>((shapes + BLOCK - 1) / BLOCK);
  blockLaidOut_.assign(blocks, 1);
  const bool fetch = shapes::FetchesAhead(static_cast<size_t>(shapes));
  ForBlocks(tasks, shapes, BLOCK, [this, fetch](int32_t begin, int32_t end) {
    bool laidOut = true;
    shapes::ForShapesFetchingAhead(
        static_cast<size_t>(begin), static_cast<size_t>(end), fetch,
        [this](size_t k) -> const iPoly& { return *filing_.chain[k].shape; },
        [this, &laidOut, fetch, end](size_t k) {
          if (fetch && k + PLACE_AHEAD < static_cast<size_t>(end)) {
            const uint32_t ahead = chainPlace_[k + PLACE_AHEAD];
            if (ahead != NO_PLACE) {
              __builtin_prefetch(&byCell_[ahead], 1);
              __builtin_prefetch(&edgesByCell_[ahead], 1);
            }
          }
          const uint32_t place = chainPlace_[k];
          if (place == NO_PLACE) return;
          const ChainEntry& entry = filing_.chain[k];
          byCell_[place] = {entry.x, entry.y, entry.radius, static_cast<uint32_t>(k), entry.shape};
          if (laidOut) laidOut = shapes::LayOutWorldEdges(*entry.shape, &edgesByCell_[place]);
        });
    blockLaidOut_[static_cast<size_t>(begin / BLOCK)] = laidOut ? 1 : 0;
  });
  edgesLaidOut_ = std::all_of(blockLaidOut_.begin(), blockLaidOut_.end(),
                              [](uint8_t laidOut) { return laidOut != 0; });
}

// The radii still 0 that Collide would compute in a plain walk: that of every shape with another
// in its 3 x 3 block, which the walk meets in a Collide. A radius computed from 0 does not
// depend on when, so computing them all first gives the walk's radii, and the pair test never
// meets a radius of 0.
//
// The shapes are visited in the layout, not the cells: most cells of a sparse crowd are empty,
// and a radius once known stays known, so only a few shapes have one to compute. Each shape
// writes only its own radius, so a large crowd computes them over frameTasks in blocks of
// shapes.
void BroadPhase::ComputeMissingRadii() {
  const uint32_t* const start = cellStart_.data();
  const size_t columns = static_cast<size_t>(columns_);
  const int32_t placed = static_cast<int32_t>(byCell_.size());
  TaskScheduler* const tasks = placed >= tuning::THREADED_SHAPES ? frameTasks : nullptr;
  ForBlocks(tasks, placed, tuning::THREADED_SHAPES_PER_BLOCK,
            [this, start, columns](int32_t begin, int32_t end) {
              for (int32_t k = begin; k < end; ++k) {
                ZoneEntry& entry = byCell_[static_cast<size_t>(k)];
                if (entry.radius != 0.0f) continue;
                ChainEntry& filed = filing_.chain[entry.chainIndex];
                // A filled cell lies inside the border: the three rows of its block are three
                // runs.
                const size_t cell = CellOf(filed);
                const size_t above = cell - columns, below = cell + columns;
                const uint32_t inBlock = (start[above + 2] - start[above - 1]) +
                                         (start[cell + 2] - start[cell - 1]) +
                                         (start[below + 2] - start[below - 1]);
                if (inBlock < 2) continue;
                entry.shape->CalcRadius();
                entry.radius = entry.shape->radius;
                filed.radius = entry.radius;
              }
            });
}

void BroadPhase::RecordPair(uint32_t a, uint32_t b) {
  hits_[a] = 1;
  hits_[b] = 1;
  pairs_.push_back(a < b ? ShapePair{a, b} : ShapePair{b, a});
}

// Collide of two different shapes with both radii known, on the filed figures: the circle
// test, then the edges, by `cross` on the two places in the layout.
template <class Cross>
void BroadPhase::FindPairsByCell(const Cross& cross) {
  const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
  const bool threaded = frameTasks != nullptr && cells <= INT32_MAX &&
                        byCell_.size() >= static_cast<size_t>(tuning::THREADED_SHAPES);
  if (threaded) {
    FindPairsByCellOnThreads(cross, static_cast<int32_t>(cells));
    return;
  }
  const ZoneEntry* const shapes = byCell_.data();
  const auto test = [this, shapes, &cross](uint32_t a, uint32_t b) {
    if (!shapes::CirclesMeet(shapes[a], shapes[b])) return;
    if (!cross(a, b)) return;
    RecordPair(shapes[a].chainIndex, shapes[b].chainIndex);
  };
  WalkCells(0, cells, test);
}

template <class Test>
void BroadPhase::WalkCells(size_t firstCell, size_t endCell, const Test& test) const {
  const size_t columns = static_cast<size_t>(columns_);
  const size_t cells = columns * static_cast<size_t>(rows_);
  const shapes::WorldEdges* const fetch =
      edgesLaidOut_ && shapes::FetchesAhead(byCell_.size()) ? edgesByCell_.data() : nullptr;
  // The fetching and the demo's reach of 1 decided once, outside the walk's loops.
  const auto walk = [&](auto fetching) {
    constexpr bool kFetch = decltype(fetching)::value;
    if (reach_ == 1) {
      WalkPairs<kFetch>(cellStart_.data(), columns, 1, firstCell, endCell, cells, fetch, test);
    } else {
      WalkPairs<kFetch>(cellStart_.data(), columns, static_cast<size_t>(reach_), firstCell, endCell,
                        cells, fetch, test);
    }
  };
  if (fetch != nullptr) {
    walk(std::true_type{});
  } else {
    walk(std::false_type{});
  }
}

namespace {

// A hit flag set by a block on any thread: a relaxed atomic store, since two blocks may flag the
// same shape. A library without std::atomic_ref (WebAssembly's) has no threads to race either.
inline void MarkHitFromBlock(uint8_t& flag) {
#if defined(__cpp_lib_atomic_ref)
  std::atomic_ref(flag).store(1, std::memory_order_relaxed);
#else
  static_assert(!POLYGLOW_POOL_THREADS, "threads need atomic hit flags");
  flag = 1;
#endif
}

}  // namespace

// The cells' turns over frameTasks, in blocks of cells. A turn reads only the layout; each block
// keeps its pairs in a list of its own, and the lists are joined in block order, which is the
// order of the walk on one thread. The hit flags are stored with relaxed atomic stores of 1,
// so they end the same whichever block stores first.
template <class Cross>
void BroadPhase::FindPairsByCellOnThreads(const Cross& cross, int32_t cells) {
  const int32_t blockCells = tuning::THREADED_CELLS_PER_BLOCK;
  const size_t blocks = static_cast<size_t>((cells + blockCells - 1) / blockCells);
  if (blockPairs_.size() < blocks) blockPairs_.resize(blocks);
  const ZoneEntry* const shapes = byCell_.data();
  uint8_t* const hits = hits_.data();
  ForBlocks(frameTasks, cells, blockCells, [&](int32_t begin, int32_t end) {
    std::vector<ShapePair>& found = blockPairs_[static_cast<size_t>(begin / blockCells)];
    found.clear();
    const auto test = [&](uint32_t a, uint32_t b) {
      if (!shapes::CirclesMeet(shapes[a], shapes[b])) return;
      if (!cross(a, b)) return;
      const uint32_t first = shapes[a].chainIndex, second = shapes[b].chainIndex;
      MarkHitFromBlock(hits[first]);
      MarkHitFromBlock(hits[second]);
      found.push_back(first < second ? ShapePair{first, second} : ShapePair{second, first});
    };
    WalkCells(static_cast<size_t>(begin), static_cast<size_t>(end), test);
  });
  for (size_t k = 0; k < blocks; ++k) {
    pairs_.insert(pairs_.end(), blockPairs_[k].begin(), blockPairs_[k].end());
  }
}

// The edge test of the pair at two places of the layout: on the laid-out edges when there are
// any, else on the shapes' outlines.
void BroadPhase::FindPairsByCell() {
  if (edgesLaidOut_) {
    const shapes::WorldEdges* const edges = edgesByCell_.data();
    FindPairsByCell(
        [edges](uint32_t a, uint32_t b) { return shapes::WorldEdgesCross(edges[a], edges[b]); });
    return;
  }
  const ZoneEntry* const shapes = byCell_.data();
  FindPairsByCell([shapes](uint32_t a, uint32_t b) {
    return shapes::CollideOutlines(*shapes[a].shape, *shapes[b].shape, 0) != 0;
  });
}

// A shape no cell holds is tested against every other shape, by Collide's own rule on the
// figures filed.
void BroadPhase::FindPairsOfLooseShapes() {
  const auto test = [this](uint32_t a, uint32_t b) {
    const ChainEntry& first = filing_.chain[a];
    const ChainEntry& second = filing_.chain[b];
    if (!shapes::CirclesMeet(first, second)) return;
    if (shapes::CollideOutlines(*first.shape, *second.shape, 0) != 0) RecordPair(a, b);
  };
  for (size_t n = 0; n < loose_.size(); ++n) {
    for (const ZoneEntry& other : byCell_) test(loose_[n], other.chainIndex);
    for (size_t m = n + 1; m < loose_.size(); ++m) test(loose_[n], loose_[m]);
  }
}

// The plain walk, for zones too far apart for a grid: every shape's turn looks up its nine
// zones in the table, and a pair is recorded by the turn of its first shape.
void BroadPhase::FindPairsByZoneLookup() {
  placeOf_.clear();
  for (uint32_t k = 0; k < filing_.chain.size(); ++k) {
    placeOf_.emplace_back(filing_.chain[k].shape, k);
  }
  std::sort(placeOf_.begin(), placeOf_.end());
  for (uint32_t k = 0; k < filing_.chain.size(); ++k) {
    PlainTurn(*filing_.chain[k].shape, *table_, [this, k](iPoly& other) {
      hits_[k] = 1;
      const auto found = std::lower_bound(placeOf_.begin(), placeOf_.end(),
                                          std::pair<const iPoly*, uint32_t>(&other, 0));
      if (found != placeOf_.end() && found->first == &other && found->second > k) {
        pairs_.push_back({k, found->second});
      }
    });
  }
  // A turn computes the radius of the shapes it meets, after their own entries were noted.
  for (ChainEntry& entry : filing_.chain) entry.radius = entry.shape->radius;
}

// The validation. Allocates nothing, so that builds with POLYGLOW_VALIDATE may check every
// Update, the steady demo's included, without changing what the allocation tests count.

// Every shape once, each in its own cell, each cell's shapes in chain order. A chain entry has
// one cell, and within a cell the chain places rise strictly: no place can appear twice, and
// with as many entries as shapes each appears once.
bool BroadPhase::LaidOutByCell() const {
  const size_t cells = static_cast<size_t>(columns_) * static_cast<size_t>(rows_);
  const size_t shapes = filing_.chain.size();
  if (cellStart_.size() != cells + 1 || cellStart_.front() != 0 ||
      cellStart_.back() != byCell_.size() || byCell_.size() + loose_.size() != shapes ||
      (edgesLaidOut_ && edgesByCell_.size() < byCell_.size())) {
    return false;
  }
  for (size_t cell = 0; cell < cells; ++cell) {
    if (cellStart_[cell] > cellStart_[cell + 1]) return false;
    for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
      const ZoneEntry& entry = byCell_[k];
      if (entry.chainIndex >= shapes) return false;
      if (k > cellStart_[cell] && byCell_[k - 1].chainIndex >= entry.chainIndex) return false;
      const ChainEntry& filed = filing_.chain[entry.chainIndex];
      if (filed.shape != entry.shape || CellOf(filed) != cell || !SameBits(filed.x, entry.x) ||
          !SameBits(filed.y, entry.y) || !SameBits(filed.radius, entry.radius)) {
        return false;
      }
      if (edgesLaidOut_ && !SameEdges(edgesByCell_[k], *entry.shape)) return false;
    }
  }
  for (size_t n = 0; n < loose_.size(); ++n) {
    if (loose_[n] >= shapes || (n > 0 && loose_[n - 1] >= loose_[n])) return false;
    if (Finite(filing_.chain[loose_[n]])) return false;
  }
  return true;
}

// Every shape on its own zone's chain under its key, and nothing else in the table: exactly one
// live entry for each zone filed, which the cells count when they were laid out.
bool BroadPhase::FiledInZoneTable() const {
  if (!table_ || table_.get() != zoneTable.get() || table_->Version() != tableVersion_)
    return false;
  for (const ChainEntry& entry : filing_.chain) {
    if (!FiledUnderItsZone(entry, *table_, filing_.chain.size())) return false;
  }
  if (!zoneOrdered_) return true;
  size_t filled = 0;
  for (size_t cell = 0; cell + 1 < cellStart_.size(); ++cell) {
    filled += cellStart_[cell] != cellStart_[cell + 1] ? 1 : 0;
  }
  return static_cast<size_t>(table_->count() - table_->dummies()) == filled;
}

bool BroadPhase::Validate() const {
  const size_t shapes = filing_.chain.size();
  if (hits_.size() != shapes) return false;
  // The chain as filed is the chain as it stands, every shape's figures unchanged.
  for (size_t k = 0; k < shapes; ++k) {
    const ChainEntry& entry = filing_.chain[k];
    const iPoly& shape = *entry.shape;
    const iPoly* const next = k + 1 < shapes ? filing_.chain[k + 1].shape : nullptr;
    if (shape.nextiPoly.get() != next || !SameBits(entry.x, shape.x) ||
        !SameBits(entry.y, shape.y) || !SameBits(entry.radius, shape.radius)) {
      return false;
    }
  }
  for (const ShapePair& pair : pairs_) {
    if (pair.first >= pair.second || pair.second >= shapes || hits_[pair.first] == 0 ||
        hits_[pair.second] == 0) {
      return false;
    }
  }
  if (zoneOrdered_ && !LaidOutByCell()) return false;
  return !overZoneTable_ || FiledInZoneTable();
}

}  // namespace polyglow
