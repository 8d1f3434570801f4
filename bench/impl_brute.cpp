// Every pair of shapes by polyglow's own Collide: the answer the zone grid must reproduce, and
// the cost it saves.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "bench/impl.h"

using namespace polyglow;

namespace bench {
namespace {

// Collide reports a crossing found on either shape's turn; the collision pass tests both turns,
// so a pair counts when either does.
bool Touch(iPoly& a, iPoly& b) { return a.Collide(b, 0) != 0 || b.Collide(a, 0) != 0; }

class Brute final : public Impl {
 public:
  explicit Brute(Crowd& crowd) : crowd_(crowd) {}
  void Frame() override {
    crowd_.Apply();
    const std::vector<iPoly*>& shapes = crowd_.shapes();
    pairs_.clear();
    for (uint32_t i = 0; i < shapes.size(); ++i)
      for (uint32_t j = i + 1; j < shapes.size(); ++j)
        if (Touch(*shapes[i], *shapes[j])) pairs_.push_back(MakePair(i, j));
  }
  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  Crowd& crowd_;
  std::vector<Pair> pairs_;
};

}  // namespace

std::unique_ptr<Impl> MakeBrute(Crowd& crowd) { return std::make_unique<Brute>(crowd); }

void SweptPairs(const Crowd& crowd, std::vector<Pair>* pairs) {
  const std::vector<iPoly*>& shapes = crowd.shapes();
  // The radii are computed here as Collide's circle test would compute them on first use, so
  // the reach below covers every pair that test can let through.
  float radius = 0;
  for (iPoly* s : shapes) {
    if (s->radius == 0) s->CalcRadius();
    radius = std::max(radius, s->radius);
  }
  // A margin of a pixel beyond the radius sum: the circle test rounds dx to float and compares
  // squares, which can never pass for |dx| at or above the sum.
  const float reach = 2 * radius + 1;

  std::vector<uint32_t> byX(shapes.size());
  std::iota(byX.begin(), byX.end(), 0u);
  std::sort(byX.begin(), byX.end(),
            [&](uint32_t a, uint32_t b) { return shapes[a]->x < shapes[b]->x; });
  pairs->clear();
  for (size_t k = 0; k < byX.size(); ++k) {
    iPoly& a = *shapes[byX[k]];
    for (size_t m = k + 1; m < byX.size() && shapes[byX[m]]->x - a.x < reach; ++m) {
      iPoly& b = *shapes[byX[m]];
      // The same holds for dy, and it rejects most of the strip.
      if (std::fabs(b.y - a.y) >= reach) continue;
      if (Touch(a, b)) pairs->push_back(MakePair(byX[k], byX[m]));
    }
  }
  Normalize(pairs);
}

}  // namespace bench
