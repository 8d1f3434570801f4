// Chipmunk's broad phase and narrow phase used directly, as its space's step uses them: a box
// shape per square in its spatial hash with 40-pixel cells, every shape brought to the square's
// pose each frame, the hash rebuilt and queried for candidate pairs in one pass, and every
// candidate whose boxes meet tested by cpShapesCollide.
//
// The space's own per-shape query (cpSpaceShapeQuery) was tried first and costs about four
// times as much: every pair then goes through the narrow phase from both sides.
#include "bench/impl.h"

#ifdef POLYGLOW_BENCH_CHIPMUNK

#include <chipmunk/chipmunk.h>

#include <cstdint>

namespace bench {
namespace {

class Chipmunk final : public Impl {
 public:
  explicit Chipmunk(Crowd& crowd) : crowd_(crowd), body_(cpBodyNewStatic()) {
    const size_t count = crowd.shapes().size();
    // Ten cells per shape, as the hash's guidance suggests, keeps bucket collisions rare.
    hash_ = cpSpaceHashNew(40, static_cast<int>(10 * count), BoxOf, nullptr);
    shapes_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // The shapes share one body, which nothing reads: each shape is placed by the transform
      // handed to cpShapeUpdate, and only a space would refuse pairs on a common body.
      shapes_[i] = cpBoxShapeNew(body_, 20, 20, 0);
      cpShapeSetUserData(shapes_[i], reinterpret_cast<cpDataPointer>(static_cast<uintptr_t>(i)));
      Place(i);
      cpSpatialIndexInsert(hash_, shapes_[i], static_cast<cpHashValue>(i));
    }
  }

  ~Chipmunk() override {
    cpSpatialIndexFree(hash_);
    for (cpShape* shape : shapes_) cpShapeFree(shape);
    cpBodyFree(body_);
  }

  void Frame() override {
    for (size_t i = 0; i < shapes_.size(); ++i) Place(i);
    pairs_.clear();
    cpSpatialIndexReindexQuery(hash_, Candidate, this);
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  // The rotation comes as its cosine and sine, as a body keeps it; a turn given in radians
  // would cost two calls of the trigonometry per shape that no step of a space makes.
  void Place(size_t i) {
    const Pose& pose = crowd_.poses()[i];
    cpShapeUpdate(shapes_[i],
                  cpTransformNewTranspose(pose.cos, -pose.sin, pose.x, pose.sin, pose.cos, pose.y));
  }

  static cpBB BoxOf(void* shape) { return cpShapeGetBB(static_cast<cpShape*>(shape)); }

  static cpCollisionID Candidate(void* first, void* second, cpCollisionID id, void* data) {
    auto* a = static_cast<cpShape*>(first);
    auto* b = static_cast<cpShape*>(second);
    // The hash hands out pairs that share a cell; the space tests their boxes before the
    // narrow phase, and so does this.
    if (!cpBBIntersects(cpShapeGetBB(a), cpShapeGetBB(b))) return id;
    if (cpShapesCollide(a, b).count > 0) {
      auto* self = static_cast<Chipmunk*>(data);
      self->pairs_.push_back(
          MakePair(static_cast<uint32_t>(Index(a)), static_cast<uint32_t>(Index(b))));
    }
    return id;
  }
  static uintptr_t Index(const cpShape* shape) {
    return reinterpret_cast<uintptr_t>(cpShapeGetUserData(shape));
  }

  Crowd& crowd_;
  cpBody* body_;
  cpSpatialIndex* hash_ = nullptr;
  std::vector<cpShape*> shapes_;
  std::vector<Pair> pairs_;
};

}  // namespace

std::unique_ptr<Impl> MakeChipmunk(Crowd& crowd) { return std::make_unique<Chipmunk>(crowd); }

}  // namespace bench

#else

namespace bench {
std::unique_ptr<Impl> MakeChipmunk(Crowd&) { return nullptr; }
}  // namespace bench

#endif
