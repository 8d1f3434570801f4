#include "bench/workload.h"

#include <algorithm>
#include <cmath>

#include "app/demo.h"
#include "platform/core.h"

namespace bench {

World ScaledWorld(int shapes) {
  const double factor = std::sqrt(static_cast<double>(shapes) / demo::CROWD_SIZE);
  return {static_cast<int>(std::lround(demo::WIDTH * factor)),
          static_cast<int>(std::lround(demo::HEIGHT * factor))};
}

Crowd::Crowd(int shapes) : world_(ScaledWorld(shapes)) {
  // Every crowd of a given size is the same crowd, whichever benchmark asks first.
  platform::ResetSharedRandom();
  prototype_ = demo::BuildPrototype();
  head_ = demo::BuildCrowd(*prototype_, shapes, world_.width, world_.height);
  shapes_.reserve(shapes);
  for (iPoly* p = head_.get(); p != nullptr; p = p->nextiPoly.get()) shapes_.push_back(p);
  poses_.resize(shapes_.size());
  UpdatePoses();
}

// The zone chains run backwards along the shape chain, a counted cycle: cut, or the crowd
// outlives its head.
Crowd::~Crowd() { demo::ReleaseZones(head_.get()); }

void Crowd::Step() {
  demo::Drift(head_.get(), world_.width, world_.height);
  demo::Pin(head_.get(), pointerX(), pointerY());
}

void Crowd::UpdatePoses() {
  for (size_t i = 0; i < shapes_.size(); ++i) {
    const iPoly& s = *shapes_[i];
    // The first edge joins (-10, -10) to (10, -10) before the turn: its direction is the
    // rotation itself, and its length the side.
    const double ex = double{s.vx[1]} - s.vx[0];
    const double ey = double{s.vy[1]} - s.vy[0];
    const double side = std::hypot(ex, ey);
    Pose& pose = poses_[i];
    pose.x = s.x;
    pose.y = s.y;
    pose.cos = side > 0 ? ex / side : 1;
    pose.sin = side > 0 ? ey / side : 0;
    pose.radians = std::atan2(pose.sin, pose.cos);
  }
}

void Normalize(std::vector<Pair>* pairs) {
  std::sort(pairs->begin(), pairs->end());
  pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
}

}  // namespace bench
