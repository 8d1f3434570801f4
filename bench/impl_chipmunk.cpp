// Chipmunk's broad phase used as its space's step uses it: a spatial hash (cpSpaceHashNew) with
// 40-pixel cells and ten cells per shape, rebuilt and queried for candidate pairs in one pass
// every frame (cpSpatialIndexReindexQuery), each candidate whose boxes meet going to the narrow
// phase:
//
// - chipmunk: Chipmunk's own, cpShapesCollide on cpBoxShapeNew(20, 20) shapes, each brought to
//   its square's pose by cpShapeUpdate with the transform a body computes from its position
//   and angle (cpTransformRigid);
// - chipmunk-broad: polyglow's Collide, on the shapes placed and turned by the crowd's Apply,
//   the hash's boxes read off their outlines.
//
// Debian's Chipmunk is built with its runtime checks (cpAssertSoft) compiled in.
//
// The space's own per-shape query (cpSpaceShapeQuery) was tried first and costs about four
// times as much: every pair then goes through the narrow phase from both sides.
#include "bench/impl.h"

#ifdef POLYGLOW_BENCH_CHIPMUNK

#include <chipmunk/chipmunk.h>

#include <cstdint>

using namespace polyglow;

namespace bench {
namespace {

class Chipmunk final : public Impl {
 public:
  Chipmunk(Crowd& crowd, bool broadOnly)
      : crowd_(crowd), broadOnly_(broadOnly), body_(cpBodyNewStatic()) {
    const size_t count = crowd.shapes().size();
    // Ten cells per shape, as the hash's guidance suggests, keeps bucket collisions rare.
    hash_ = cpSpaceHashNew(CELL_SIZE, static_cast<int>(10 * count),
                           broadOnly ? BoxOfEntry : BoxOfShape, nullptr);
    if (broadOnly) {
      boxes_.resize(count);
      UpdateBoxes();
      for (size_t i = 0; i < count; ++i)
        cpSpatialIndexInsert(hash_, &boxes_[i], static_cast<cpHashValue>(i));
      return;
    }
    shapes_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // The shapes share one body, which nothing reads: each shape is placed by the transform
      // handed to cpShapeUpdate, and only a space would refuse pairs on a common body.
      shapes_[i] = cpBoxShapeNew(body_, 20, 20, 0);
      cpShapeSetUserData(shapes_[i], reinterpret_cast<cpDataPointer>(static_cast<uintptr_t>(i)));
    }
    UpdateShapes();
    for (size_t i = 0; i < count; ++i)
      cpSpatialIndexInsert(hash_, shapes_[i], static_cast<cpHashValue>(i));
  }

  ~Chipmunk() override {
    cpSpatialIndexFree(hash_);
    for (cpShape* shape : shapes_) cpShapeFree(shape);
    cpBodyFree(body_);
  }

  void Frame() override {
    if (broadOnly_) {
      crowd_.Apply();
      UpdateBoxes();
    } else {
      UpdateShapes();
    }
    pairs_.clear();
    cpSpatialIndexReindexQuery(hash_, broadOnly_ ? CandidateEntry : CandidateShape, this);
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  // The pose half of the frame for each row.
  void UpdateShapes() {
    const std::vector<Target>& targets = crowd_.targets();
    for (size_t i = 0; i < shapes_.size(); ++i) {
      const Target& t = targets[i];
      cpShapeUpdate(shapes_[i], cpTransformRigid(cpv(t.x, t.y), Radians(t.angle)));
    }
  }
  void UpdateBoxes() {
    const std::vector<iPoly*>& shapes = crowd_.shapes();
    for (size_t i = 0; i < shapes.size(); ++i) {
      const Box box = OutlineBox(*shapes[i]);
      boxes_[i] = cpBBNew(box.minX, box.minY, box.maxX, box.maxY);
    }
  }

  static cpBB BoxOfShape(void* shape) { return cpShapeGetBB(static_cast<cpShape*>(shape)); }
  static cpBB BoxOfEntry(void* box) { return *static_cast<cpBB*>(box); }

  // The hash hands out pairs that share a cell; the space tests their boxes before the narrow
  // phase, and so do these.
  static cpCollisionID CandidateShape(void* first, void* second, cpCollisionID id, void* data) {
    auto* a = static_cast<cpShape*>(first);
    auto* b = static_cast<cpShape*>(second);
    if (!cpBBIntersects(cpShapeGetBB(a), cpShapeGetBB(b))) return id;
    if (cpShapesCollide(a, b).count > 0)
      static_cast<Chipmunk*>(data)->pairs_.push_back(MakePair(Index(a), Index(b)));
    return id;
  }
  static cpCollisionID CandidateEntry(void* first, void* second, cpCollisionID id, void* data) {
    auto* self = static_cast<Chipmunk*>(data);
    auto* a = static_cast<cpBB*>(first);
    auto* b = static_cast<cpBB*>(second);
    if (!cpBBIntersects(*a, *b)) return id;
    const auto i = static_cast<uint32_t>(a - self->boxes_.data());
    const auto j = static_cast<uint32_t>(b - self->boxes_.data());
    if (CollidePair(self->crowd_, i, j)) self->pairs_.push_back(MakePair(i, j));
    return id;
  }
  static uint32_t Index(const cpShape* shape) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cpShapeGetUserData(shape)));
  }

  Crowd& crowd_;
  const bool broadOnly_;
  cpBody* body_;
  cpSpatialIndex* hash_ = nullptr;
  std::vector<cpShape*> shapes_;
  std::vector<cpBB> boxes_;
  std::vector<Pair> pairs_;
};

}  // namespace

std::unique_ptr<Impl> MakeChipmunk(Crowd& crowd, bool broadOnly) {
  return std::make_unique<Chipmunk>(crowd, broadOnly);
}

}  // namespace bench

#else

namespace bench {
std::unique_ptr<Impl> MakeChipmunk(Crowd&, bool) { return nullptr; }
}  // namespace bench

#endif
