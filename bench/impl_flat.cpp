// The flat floor: what this crowd's frame costs when nothing but flat arrays stand between the
// targets and the pairs. Every frame each shape's outline is turned from its own offsets (the
// same double rotation rounded to float that SetRotation makes, so the pairs are polyglow's
// exactly), the shapes are counting-sorted by 40-pixel cell, their positions, radii and world
// edges copied into cell order, and each pair is tested once, over a cell and its four forward
// neighbours, by the circle test and the same edge test the broad phase runs on laid-out
// edges. No objects, no chains, no hashing, nothing allocated after the first frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/cell_grid.h"
#include "bench/impl.h"
#include "shapes/outline.h"

namespace bench {
using namespace polyglow;

namespace {

constexpr int VERTICES = 5;
constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;

// A shape's outline offsets, the only per-shape state the pose update reads and writes.
struct Offsets {
  float x[VERTICES];
  float y[VERTICES];
};

// What the circle test reads of a shape, in cell order beside its edges.
struct Placed {
  float x, y, radius;
  uint32_t index;
};

struct Turn {
  double cos = 1;
  double sin = 0;
};

class Flat final : public Impl {
 public:
  explicit Flat(Crowd& crowd)
      : crowd_(crowd),
        grid_(crowd.world()),
        offsets_(crowd.shapes().size()),
        angles_(crowd.shapes().size()),
        radii_(crowd.shapes().size()),
        gaps_(crowd.shapes().size()),
        cellOf_(crowd.shapes().size()),
        starts_(grid_.cells() + 1),
        placed_(crowd.shapes().size()),
        edges_(crowd.shapes().size()) {
    const std::vector<iPoly*>& shapes = crowd.shapes();
    for (size_t i = 0; i < shapes.size(); ++i) CopyShape(*shapes[i], i);
  }

  void Frame() override {
    UpdatePoses();
    const std::vector<Target>& targets = crowd_.targets();
    for (size_t i = 0; i < targets.size(); ++i)
      cellOf_[i] = CellOf(grid_, targets[i].x, targets[i].y);
    SortByCell(cellOf_, &starts_, [this](uint32_t at, uint32_t i) { placed_[at].index = i; });
    LayOut();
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
  // The floor is measured on the demo's squares: an outline of another length has no laid-out
  // form, and a floor that fell back to the general test would no longer be one.
  void CopyShape(iPoly& shape, size_t i) {
    const shapes::Outline outline = shapes::ActiveOutline(shape);
    if (outline.n != VERTICES) {
      std::fprintf(stderr, "flat: shape %zu has %d vertices, not %d\n", i, outline.n, VERTICES);
      std::exit(1);
    }
    for (int k = 0; k < VERTICES; ++k) {
      offsets_[i].x[k] = outline.x[k];
      offsets_[i].y[k] = outline.y[k];
      if (k > 0 && outline.flags && outline.flags[k] == 0.0f) gaps_[i] |= 1u << (k - 1);
    }
    angles_[i] = shape.angle;
    radii_[i] = shape.radius;
  }

  // SetRotation's guards and arithmetic on the flat offsets. Every shape turns by one of a few
  // float differences, so the sine and cosine are kept for the last one met.
  void UpdatePoses() {
    const std::vector<Target>& targets = crowd_.targets();
    for (size_t i = 0; i < targets.size(); ++i) {
      const float a = targets[i].angle;
      if (a != angles_[i] && std::isfinite(a)) {
        const float d = a - angles_[i];
        if (std::isfinite(d)) {
          Rotate(&offsets_[i], TurnBy(d));
          angles_[i] = a;
        }
      }
      if (radii_[i] == 0.0f) radii_[i] = Radius(offsets_[i]);
    }
  }

  Turn TurnBy(float d) {
    uint32_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    if (bits != lastTurnBits_) {
      const double radians = static_cast<double>(d) * RADIANS_PER_DEGREE;
      lastTurn_ = {std::cos(radians), std::sin(radians)};
      lastTurnBits_ = bits;
    }
    return lastTurn_;
  }

  static void Rotate(Offsets* offsets, Turn turn) {
    for (int k = 0; k < VERTICES; ++k) {
      const double ox = offsets->x[k];
      const double oy = offsets->y[k];
      offsets->x[k] = static_cast<float>(ox * turn.cos - oy * turn.sin);
      offsets->y[k] = static_cast<float>(ox * turn.sin + oy * turn.cos);
    }
  }

  // CalcRadius's arithmetic: squares summed in float, the root in double.
  static float Radius(const Offsets& offsets) {
    float radius = 0;
    for (int k = 0; k < VERTICES; ++k) {
      const float px = offsets.x[k], py = offsets.y[k];
      const double dist = std::sqrt(static_cast<double>(px * px + py * py)) + 1.0;
      if (dist > radius) radius = static_cast<float>(dist);
    }
    return radius;
  }

  // The world edges as LayOutWorldEdges builds them: each end summed from its offset, a gap's
  // delta every bit set (a NaN that fails every test).
  void LayOut() {
    const std::vector<Target>& targets = crowd_.targets();
    for (size_t j = 0; j < placed_.size(); ++j) {
      const uint32_t i = placed_[j].index;
      const float px = targets[i].x, py = targets[i].y;
      placed_[j] = {px, py, radii_[i], i};
      const Offsets& o = offsets_[i];
      shapes::WorldEdges& e = edges_[j];
      for (int k = 0; k < VERTICES - 1; ++k) {
        e.x1[k] = o.x[k] + px;
        e.y1[k] = o.y[k] + py;
        e.dx[k] = (o.x[k + 1] + px) - e.x1[k];
        e.dy[k] = (o.y[k + 1] + py) - e.y1[k];
        if (gaps_[i] & (1u << k)) e.dx[k] = GAP;
      }
    }
  }

  void TestWithin(int32_t cell) {
    for (uint32_t a = starts_[cell]; a < starts_[cell + 1]; ++a)
      for (uint32_t b = a + 1; b < starts_[cell + 1]; ++b) Test(a, b);
  }

  void TestBetween(int32_t cell, int32_t other) {
    for (uint32_t a = starts_[cell]; a < starts_[cell + 1]; ++a)
      for (uint32_t b = starts_[other]; b < starts_[other + 1]; ++b) Test(a, b);
  }

  // Positions in cell order; the edge test is asked from the side of the smaller shape index,
  // as Collide is.
  void Test(uint32_t a, uint32_t b) {
    if (!shapes::CirclesMeet(placed_[a], placed_[b])) return;
    const uint32_t first = placed_[a].index < placed_[b].index ? a : b;
    const uint32_t second = first == a ? b : a;
    if (shapes::WorldEdgesCross(edges_[first], edges_[second]))
      pairs_.push_back(MakePair(placed_[a].index, placed_[b].index));
  }

  static inline const float GAP = [] {
    const uint32_t bits = ~uint32_t{0};
    float gap;
    std::memcpy(&gap, &bits, sizeof gap);
    return gap;
  }();

  Crowd& crowd_;
  const CellGrid grid_;
  std::vector<Offsets> offsets_;
  std::vector<float> angles_;
  std::vector<float> radii_;
  std::vector<uint8_t> gaps_;
  std::vector<int32_t> cellOf_;
  std::vector<uint32_t> starts_;
  std::vector<Placed> placed_;
  std::vector<shapes::WorldEdges> edges_;
  std::vector<Pair> pairs_;
  uint32_t lastTurnBits_ = 0;
  Turn lastTurn_;
};

}  // namespace

std::unique_ptr<Impl> MakeFlat(Crowd& crowd) { return std::make_unique<Flat>(crowd); }

}  // namespace bench
