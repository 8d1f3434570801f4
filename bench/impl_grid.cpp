// A plain uniform grid of integer cells with the demo's 40-pixel side over polyglow's own shapes.
// Every frame the shapes are counting-sorted by cell, then each pair of shapes is tested once,
// over a cell and its four forward neighbours (east, and the three below it), by polyglow's own
// Collide. Nothing is hashed and nothing is allocated after the first frame, but the shapes are
// polyglow's heap objects, turned by polyglow's pose update and read through pointers: this is
// the broad phase's floor on polyglow's data layout, not the frame's (that is the flat row).
#include "bench/cell_grid.h"
#include "bench/impl.h"

using namespace polyglow;

namespace bench {
namespace {

class Grid final : public Impl {
 public:
  explicit Grid(Crowd& crowd)
      : crowd_(crowd),
        grid_(crowd.world()),
        cellOf_(crowd.shapes().size()),
        byCell_(crowd.shapes().size()),
        starts_(grid_.cells() + 1) {}

  void Frame() override {
    crowd_.Apply();
    const std::vector<iPoly*>& shapes = crowd_.shapes();
    for (size_t i = 0; i < shapes.size(); ++i)
      cellOf_[i] = CellOf(grid_, shapes[i]->x, shapes[i]->y);
    SortByCell(cellOf_, &starts_, [this](uint32_t at, uint32_t i) { byCell_[at] = i; });
    pairs_.clear();
    ForEachCellTurn(
        grid_, [this](int32_t cell) { TestWithin(cell); },
        [this](int32_t cell, int32_t other) { TestBetween(cell, other); });
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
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
  const CellGrid grid_;
  std::vector<int32_t> cellOf_;
  std::vector<uint32_t> byCell_;
  std::vector<uint32_t> starts_;
  std::vector<Pair> pairs_;
};

}  // namespace

std::unique_ptr<Impl> MakeGrid(Crowd& crowd) { return std::make_unique<Grid>(crowd); }

}  // namespace bench
