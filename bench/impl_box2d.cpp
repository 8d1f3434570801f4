// Box2D's broad phase, driven as a Box2D world drives it, with its lengths in metres at 10
// pixels a metre (its tolerances, such as the 0.1 m by which a proxy's box is fattened, are
// made for objects from 0.1 to 10 m; the squares are 2 m). One dynamic-tree proxy per square,
// moved every frame to the square's tight box with the frame's displacement, so that a fat box
// that still holds it is left alone; the displacement is zero for a square that wrapped or was
// pinned, as for a body placed by SetTransform. Every square's tight box is then queried, each
// candidate pair's tight boxes are tested against each other, and the pairs whose boxes meet go
// to the narrow phase:
//
// - box2d: Box2D's own, b2TestOverlap on two b2PolygonShape boxes, whose pose is computed here
//   from the angle as a body computes its transform;
// - box2d-broad: polyglow's Collide, on the shapes placed and turned by the crowd's Apply, the
//   boxes read off their outlines.
#include "bench/impl.h"

#ifdef POLYGLOW_BENCH_BOX2D

#include <box2d/b2_collision.h>
#include <box2d/b2_dynamic_tree.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdint>

using namespace polyglow;

namespace bench {
namespace {

constexpr float PIXELS_PER_METRE = 10;

class Box2D final : public Impl {
 public:
  Box2D(Crowd& crowd, bool broadOnly) : crowd_(crowd), broadOnly_(broadOnly) {
    square_.SetAsBox(10 / PIXELS_PER_METRE, 10 / PIXELS_PER_METRE);
    const size_t count = crowd.shapes().size();
    transforms_.resize(count);
    boxes_.resize(count);
    previousBoxes_.resize(count);
    proxies_.resize(count);
    UpdateBoxes();
    for (size_t i = 0; i < count; ++i)
      proxies_[i] =
          tree_.CreateProxy(boxes_[i], reinterpret_cast<void*>(static_cast<uintptr_t>(i)));
  }

  void Frame() override {
    if (broadOnly_) crowd_.Apply();
    boxes_.swap(previousBoxes_);
    UpdateBoxes();
    const std::vector<uint8_t>& jumped = crowd_.jumped();
    for (size_t i = 0; i < proxies_.size(); ++i) {
      // As a fixture's synchronisation computes it: the move of the box's centre.
      const b2Vec2 displacement =
          jumped[i] ? b2Vec2(0, 0) : boxes_[i].GetCenter() - previousBoxes_[i].GetCenter();
      tree_.MoveProxy(proxies_[i], boxes_[i], displacement);
    }
    pairs_.clear();
    for (size_t i = 0; i < proxies_.size(); ++i) {
      querying_ = static_cast<uint32_t>(i);
      tree_.Query(this, boxes_[i]);
    }
  }

  /// Called by the tree for every proxy whose fat box meets the queried tight box.
  bool QueryCallback(int32 proxyId) {
    const auto other =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tree_.GetUserData(proxyId)));
    // A pair whose tight boxes meet is found from both sides; the first finding tests it.
    if (other <= querying_ || !b2TestOverlap(boxes_[querying_], boxes_[other])) return true;
    const bool overlap = broadOnly_ ? CollidePair(crowd_, querying_, other)
                                    : b2TestOverlap(&square_, 0, &square_, 0,
                                                    transforms_[querying_], transforms_[other]);
    if (overlap) pairs_.push_back(MakePair(querying_, other));
    return true;
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  // The pose half of the frame: the tight box of every square, in metres.
  void UpdateBoxes() {
    if (broadOnly_) {
      const std::vector<iPoly*>& shapes = crowd_.shapes();
      for (size_t i = 0; i < shapes.size(); ++i) {
        const Box box = OutlineBox(*shapes[i]);
        boxes_[i].lowerBound.Set(box.minX / PIXELS_PER_METRE, box.minY / PIXELS_PER_METRE);
        boxes_[i].upperBound.Set(box.maxX / PIXELS_PER_METRE, box.maxY / PIXELS_PER_METRE);
      }
      return;
    }
    const std::vector<Target>& targets = crowd_.targets();
    for (size_t i = 0; i < targets.size(); ++i) {
      const Target& t = targets[i];
      transforms_[i].Set(b2Vec2(t.x / PIXELS_PER_METRE, t.y / PIXELS_PER_METRE),
                         static_cast<float>(Radians(t.angle)));
      square_.ComputeAABB(&boxes_[i], transforms_[i], 0);
    }
  }

  Crowd& crowd_;
  const bool broadOnly_;
  b2PolygonShape square_;
  b2DynamicTree tree_;
  std::vector<b2Transform> transforms_;
  std::vector<b2AABB> boxes_;
  std::vector<b2AABB> previousBoxes_;
  std::vector<int32> proxies_;
  std::vector<Pair> pairs_;
  uint32_t querying_ = 0;
};

}  // namespace

std::unique_ptr<Impl> MakeBox2D(Crowd& crowd, bool broadOnly) {
  return std::make_unique<Box2D>(crowd, broadOnly);
}

}  // namespace bench

#else

namespace bench {
std::unique_ptr<Impl> MakeBox2D(Crowd&, bool) { return nullptr; }
}  // namespace bench

#endif
