// A plain uniform grid of integer cells with the demo's 40-pixel side over polyglow's own shapes.
// Every frame the shapes are counting-sorted by cell, then each pair of shapes is tested once,
// over a cell and its four forward neighbours (east, and the three below it), by polyglow's own
// Collide. Nothing is hashed and nothing is allocated after the first frame, but the shapes are
// polyglow's heap objects, turned by polyglow's pose update and read through pointers: this is
// the broad phase's floor on polyglow's data layout, not the frame's (that is the flat row).
#include <algorithm>

#include "bench/impl.h"

namespace bench {
namespace {

class Grid final : public Impl {
 public:
  explicit Grid(Crowd& crowd)
      : crowd_(crowd),
        // Positions run from 0 to the world's side inclusive (the wrap is strictly beyond it).
        columns_(static_cast<int32_t>(crowd.world().width / CELL_SIZE) + 1),
        rows_(static_cast<int32_t>(crowd.world().height / CELL_SIZE) + 1),
        cellOf_(crowd.shapes().size()),
        byCell_(crowd.shapes().size()),
        starts_(static_cast<size_t>(columns_) * rows_ + 1) {}

  void Frame() override {
    crowd_.Apply();
    SortByCell();
    pairs_.clear();
    for (int32_t column = 0; column < columns_; ++column) {
      for (int32_t row = 0; row < rows_; ++row) {
        const int32_t cell = column * rows_ + row;
        TestWithin(cell);
        // Two squares that overlap lie less than two radii (about 30 pixels) apart, so in the
        // same cell or neighbouring ones; the four forward ones meet each neighbour pair once.
        const bool east = column + 1 < columns_, below = row + 1 < rows_, above = row > 0;
        if (above && east) TestBetween(cell, cell + rows_ - 1);
        if (east) TestBetween(cell, cell + rows_);
        if (below && east) TestBetween(cell, cell + rows_ + 1);
        if (below) TestBetween(cell, cell + 1);
      }
    }
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  // Truncation of a coordinate known to be at least 0; anything outside the world, or NaN,
  // goes to the nearest border cell, which keeps neighbours neighbours.
  static int32_t CellIndex(float coordinate, int32_t cells) {
    const float index = coordinate / CELL_SIZE;
    if (!(index >= 0)) return 0;
    if (index >= static_cast<float>(cells - 1)) return cells - 1;
    return static_cast<int32_t>(index);
  }

  // A counting sort: the shapes of cell c are byCell_[starts_[c]] up to byCell_[starts_[c + 1]],
  // in index order. Counted and summed, starts_[c] is where cell c ends; filled from the back,
  // it comes down to where the cell starts.
  void SortByCell() {
    const std::vector<iPoly*>& shapes = crowd_.shapes();
    std::fill(starts_.begin(), starts_.end(), 0);
    for (size_t i = 0; i < shapes.size(); ++i) {
      cellOf_[i] = CellIndex(shapes[i]->x, columns_) * rows_ + CellIndex(shapes[i]->y, rows_);
      ++starts_[cellOf_[i]];
    }
    for (size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    for (size_t i = shapes.size(); i-- > 0;)
      byCell_[--starts_[cellOf_[i]]] = static_cast<uint32_t>(i);
  }

  void TestWithin(int32_t cell) {
    for (uint32_t a = starts_[cell]; a < starts_[cell + 1]; ++a)
      for (uint32_t b = a + 1; b < starts_[cell + 1]; ++b) Test(byCell_[a], byCell_[b]);
  }

  void TestBetween(int32_t cell, int32_t other) {
    for (uint32_t a = starts_[cell]; a < starts_[cell + 1]; ++a)
      for (uint32_t b = starts_[other]; b < starts_[other + 1]; ++b) Test(byCell_[a], byCell_[b]);
  }

  void Test(uint32_t a, uint32_t b) {
    if (CollidePair(crowd_, a, b)) pairs_.push_back(MakePair(a, b));
  }

  Crowd& crowd_;
  const int32_t columns_;
  const int32_t rows_;
  std::vector<int32_t> cellOf_;
  std::vector<uint32_t> byCell_;
  std::vector<uint32_t> starts_;
  std::vector<Pair> pairs_;
};

}  // namespace

std::unique_ptr<Impl> MakeGrid(Crowd& crowd) { return std::make_unique<Grid>(crowd); }

}  // namespace bench
