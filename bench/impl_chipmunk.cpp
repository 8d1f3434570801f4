// Chipmunk's space used as a collision detector: every square a box shape on a body of its own,
// the space indexed by its spatial hash with 40-pixel cells, every body placed anew each frame
// and the index rebuilt, then every shape queried against the space for the shapes it
// overlaps.
#include "bench/impl.h"

#ifdef POLYGLOW_BENCH_CHIPMUNK

#include <chipmunk/chipmunk.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace bench {
namespace {

// Debian's library is a debug build, which announces itself on standard output when the first
// space is made. Standard output carries the benchmarks' own results (one line, or JSON), so
// the announcement is sent to standard error instead.
cpSpace* NewSpace() {
  static bool announced = false;
  if (announced) return cpSpaceNew();
  announced = true;
  std::fflush(stdout);
  const int savedStdout = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  cpSpace* space = cpSpaceNew();
  std::fflush(stdout);
  dup2(savedStdout, STDOUT_FILENO);
  close(savedStdout);
  return space;
}

class Chipmunk final : public Impl {
 public:
  explicit Chipmunk(Crowd& crowd) : crowd_(crowd), space_(NewSpace()) {
    const size_t count = crowd.shapes().size();
    // Ten cells per shape, as the hash's guidance suggests, keeps bucket collisions rare.
    cpSpaceUseSpatialHash(space_, 40, static_cast<int>(10 * count));
    bodies_.resize(count);
    shapes_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      // Static bodies: nothing here is simulated, and the whole static index is rebuilt in one
      // pass each frame rather than shape by shape.
      bodies_[i] = cpSpaceAddBody(space_, cpBodyNewStatic());
      Place(i);
      shapes_[i] = cpSpaceAddShape(space_, cpBoxShapeNew(bodies_[i], 20, 20, 0));
      cpShapeSetUserData(shapes_[i], reinterpret_cast<cpDataPointer>(static_cast<uintptr_t>(i)));
    }
    cpSpaceReindexStatic(space_);
  }

  ~Chipmunk() override {
    for (cpShape* shape : shapes_) {
      cpSpaceRemoveShape(space_, shape);
      cpShapeFree(shape);
    }
    for (cpBody* body : bodies_) {
      cpSpaceRemoveBody(space_, body);
      cpBodyFree(body);
    }
    cpSpaceFree(space_);
  }

  void Frame() override {
    for (size_t i = 0; i < bodies_.size(); ++i) Place(i);
    cpSpaceReindexStatic(space_);
    pairs_.clear();
    for (size_t i = 0; i < shapes_.size(); ++i) {
      querying_ = static_cast<uint32_t>(i);
      cpSpaceShapeQuery(space_, shapes_[i], Found, this);
    }
  }

  void Pairs(std::vector<Pair>* pairs) override {
    *pairs = pairs_;
    Normalize(pairs);
  }

 private:
  void Place(size_t i) {
    const Pose& pose = crowd_.poses()[i];
    cpBodySetPosition(bodies_[i], cpv(pose.x, pose.y));
    cpBodySetAngle(bodies_[i], pose.radians);
  }

  static void Found(cpShape* shape, cpContactPointSet*, void* data) {
    auto* self = static_cast<Chipmunk*>(data);
    const auto other =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cpShapeGetUserData(shape)));
    // Each shape of a pair finds the other; Pairs keeps one.
    if (other != self->querying_) self->pairs_.push_back(MakePair(self->querying_, other));
  }

  Crowd& crowd_;
  cpSpace* space_;
  std::vector<cpBody*> bodies_;
  std::vector<cpShape*> shapes_;
  std::vector<Pair> pairs_;
  uint32_t querying_ = 0;
};

}  // namespace

std::unique_ptr<Impl> MakeChipmunk(Crowd& crowd) { return std::make_unique<Chipmunk>(crowd); }

}  // namespace bench

#else

namespace bench {
std::unique_ptr<Impl> MakeChipmunk(Crowd&) { return nullptr; }
}  // namespace bench

#endif
