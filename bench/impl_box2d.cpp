// Box2D's broad phase and narrow phase used directly: one dynamic-tree proxy per square, moved
// every frame to the square's box, each proxy's fat box queried for candidates, and every
// candidate pair tested by b2TestOverlap on two b2PolygonShape boxes.
#include "bench/impl.h"

#ifdef POLYGLOW_BENCH_BOX2D

#include <box2d/b2_collision.h>
#include <box2d/b2_dynamic_tree.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdint>

namespace bench {
namespace {

class Box2D final : public Impl {
 public:
  explicit Box2D(Crowd& crowd) : crowd_(crowd) {
    square_.SetAsBox(10, 10);
    const size_t count = crowd.shapes().size();
    transforms_.resize(count);
    proxies_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      SetTransform(i);
      b2AABB box;
      square_.ComputeAABB(&box, transforms_[i], 0);
      proxies_[i] = tree_.CreateProxy(box, reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
    }
  }

  void Frame() override {
    // The tree is told no displacement: the squares drift by under two pixels a frame, but
    // they also wrap to the far edge, and a fattened box predicted from the drift would be
    // wrong for those.
    const b2Vec2 still(0, 0);
    for (size_t i = 0; i < proxies_.size(); ++i) {
      SetTransform(i);
      b2AABB box;
      square_.ComputeAABB(&box, transforms_[i], 0);
      tree_.MoveProxy(proxies_[i], box, still);
    }
    pairs_.clear();
    for (size_t i = 0; i < proxies_.size(); ++i) {
      querying_ = static_cast<uint32_t>(i);
      tree_.Query(this, tree_.GetFatAABB(proxies_[i]));
    }
  }

  /// Called by the tree for every proxy whose fat box meets the queried one.
  bool QueryCallback(int32 proxyId) {
    const auto other =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tree_.GetUserData(proxyId)));
    // Both proxies of a pair find each other; the narrow phase runs on the first finding only.
    if (other > querying_ &&
        b2TestOverlap(&square_, 0, &square_, 0, transforms_[querying_], transforms_[other]))
      pairs_.push_back(MakePair(querying_, other));
    return true;
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  void SetTransform(size_t i) {
    const Pose& pose = crowd_.poses()[i];
    b2Transform& xf = transforms_[i];
    xf.p.Set(static_cast<float>(pose.x), static_cast<float>(pose.y));
    xf.q.c = static_cast<float>(pose.cos);
    xf.q.s = static_cast<float>(pose.sin);
  }

  Crowd& crowd_;
  b2PolygonShape square_;
  b2DynamicTree tree_;
  std::vector<b2Transform> transforms_;
  std::vector<int32> proxies_;
  std::vector<Pair> pairs_;
  uint32_t querying_ = 0;
};

}  // namespace

std::unique_ptr<Impl> MakeBox2D(Crowd& crowd) { return std::make_unique<Box2D>(crowd); }

}  // namespace bench

#else

namespace bench {
std::unique_ptr<Impl> MakeBox2D(Crowd&) { return nullptr; }
}  // namespace bench

#endif
