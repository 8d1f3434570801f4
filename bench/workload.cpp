#include "bench/workload.h"

#include <algorithm>

#include "app/demo.h"
#include "platform/core.h"

using namespace polyglow;

namespace bench {

Crowd::Crowd(int shapes) : world_(ScaledWorld(shapes)) {
  // Every crowd of a given size is the same crowd, whichever benchmark asks first.
  platform::ResetSharedRandom();
  prototype_ = demo::BuildPrototype();
  head_ = demo::BuildCrowd(*prototype_, shapes, world_.width, world_.height);
  shapes_.reserve(shapes);
  for (iPoly* p = head_.get(); p != nullptr; p = p->nextiPoly.get()) {
    shapes_.push_back(p);
    targets_.push_back({p->x, p->y, p->angle});
  }
  jumped_.assign(shapes_.size(), 0);
}

// The zone chains run backwards along the shape chain, a counted cycle: cut, or the crowd
// outlives its head.
Crowd::~Crowd() { demo::ReleaseZones(head_.get()); }

// Drift's arithmetic on the targets rather than on the shapes, so that the motion's random
// draws stay out of every implementation's timed frame and its pose update inside. The
// targets, not the shapes, carry the motion from frame to frame: an implementation that never
// reads the shapes leaves them behind, and the next Step must not start from there.
void Crowd::Step() {
  const float right = static_cast<float>(world_.width);
  const float bottom = static_cast<float>(world_.height);
  for (size_t i = 0; i < targets_.size(); ++i) {
    Target& t = targets_[i];
    const double dy = platform::Rnd(2, 0);
    const double dx = platform::Rnd(2, 0);
    t.x = static_cast<float>(static_cast<double>(t.x) + dx);
    t.y = static_cast<float>(static_cast<double>(t.y) + dy);
    jumped_[i] = t.x > right || t.y > bottom;
    if (t.x > right) t.x = 0;
    if (t.y > bottom) t.y = 0;
    // Drift's SetRotation refuses an angle that is not finite; a float angle that counts up
    // by 1 from below 360 never gets there.
    t.angle = t.angle + 1.0f;
  }
  if (!targets_.empty()) {
    targets_[0].x = pointerX();
    targets_[0].y = pointerY();
    jumped_[0] = 1;
  }
}

void Crowd::Apply(size_t begin, size_t end) {
  polyglow::ApplyPoses(shapes_.data() + begin, targets_.data() + begin, end - begin);
}

void Normalize(std::vector<Pair>* pairs) {
  std::sort(pairs->begin(), pairs->end());
  pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
}

}  // namespace bench
