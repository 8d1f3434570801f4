// polyglow itself: the demo's frame without its drawing. The shapes are placed and turned
// (the pose half of the motion), and the broad phase over the zone table finds the hits.
#include <unordered_map>

#include "bench/impl.h"
#include "containers/hash_table.h"
#include "containers/task_pool.h"
#include "containers/tuning.h"
#include "shapes/broad_phase.h"
#include "shapes/zone.h"

using namespace polyglow;

namespace bench {
namespace {

class Polyglow final : public Impl {
 public:
  explicit Polyglow(Crowd& crowd) : crowd_(crowd) {}
  void Frame() override {
    ApplyPoses();
    broadPhase_.Update(crowd_.head());
  }
  void Pairs(std::vector<Pair>* pairs) override { ZonePairs(crowd_, pairs, nullptr); }

 private:
  // The pose update over frameTasks for a large crowd, in blocks of shapes.
  void ApplyPoses() {
    const int32_t shapes = crowd_.size();
    TaskScheduler* const tasks = shapes >= tuning::THREADED_SHAPES ? frameTasks : nullptr;
    ForBlocks(tasks, shapes, tuning::THREADED_SHAPES_PER_BLOCK, [this](int32_t begin, int32_t end) {
      crowd_.Apply(static_cast<size_t>(begin), static_cast<size_t>(end));
    });
  }

  Crowd& crowd_;
  BroadPhase broadPhase_{BroadPhase::OVER_ZONE_TABLE};
};

}  // namespace

std::unique_ptr<Impl> MakePolyglow(Crowd& crowd) { return std::make_unique<Polyglow>(crowd); }

void ZonePairs(const Crowd& crowd, std::vector<Pair>* pairs, std::vector<uint8_t>* selfHits) {
  const std::vector<iPoly*>& shapes = crowd.shapes();
  std::unordered_map<const iPoly*, uint32_t> indexOf;
  indexOf.reserve(shapes.size());
  for (uint32_t i = 0; i < shapes.size(); ++i) indexOf.emplace(shapes[i], i);

  pairs->clear();
  if (selfHits) selfHits->assign(shapes.size(), 0);
  for (uint32_t i = 0; i < shapes.size(); ++i) {
    iPoly& s = *shapes[i];
    const int32_t column = ZoneIndex(s.x, zoneWidth);
    const int32_t row = ZoneIndex(s.y, zoneHeight);
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      for (int32_t r = row - 1; r <= row + 1; ++r) {
        const ZoneKey key(c, r);
        for (iPoly* t = ObjectCast<iPoly>(zoneTable->ValueForKey(key.view())); t != nullptr;
             t = t->nextZoneiPoly.get()) {
          if (s.Collide(*t, 0) == 0) continue;
          pairs->push_back(MakePair(i, indexOf.at(t)));
          if (selfHits) (*selfHits)[i] = 1;
        }
      }
    }
  }
  Normalize(pairs);
}

}  // namespace bench
