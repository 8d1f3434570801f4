// The collision implementations the benchmark compares: polyglow's own zone table and collision
// pass, every pair by polyglow's Collide, and the two peer libraries. Each one does broad phase
// plus narrow phase for every shape of the crowd every frame, and can tell which pairs of
// shapes it found overlapping.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "bench/workload.h"

namespace bench {

class Impl {
 public:
  virtual ~Impl() = default;
  /// One frame's collision work on the crowd's current positions (and, for the libraries
  /// that take them, its current poses).
  virtual void Frame() = 0;
  /// The overlapping pairs the last Frame found, each once, sorted. Not part of the timed work.
  virtual void Pairs(std::vector<Pair>* pairs) = 0;
};

/// "polyglow", "brute", "box2d", "chipmunk", in the order the benchmark reports them.
const std::vector<std::string_view>& ImplNames();
/// False for a peer whose library was not found when the build was configured.
bool ImplAvailable(std::string_view name);
/// The implementation over `crowd`, which must outlive it; null for an unknown or unavailable
/// name. A peer copies the crowd into its own structures here, once.
std::unique_ptr<Impl> MakeImpl(std::string_view name, Crowd& crowd);

/// Above this many shapes the every-pair run is left out: at 30,100 shapes it makes 453 million
/// Collide calls a frame.
inline constexpr int BRUTE_MAX_SHAPES = 3010;

// One factory per implementation; the peers' return null when compiled out.
std::unique_ptr<Impl> MakePolyglow(Crowd& crowd);
std::unique_ptr<Impl> MakeBrute(Crowd& crowd);
std::unique_ptr<Impl> MakeBox2D(Crowd& crowd);
std::unique_ptr<Impl> MakeChipmunk(Crowd& crowd);

/// polyglow's pairs after a Partition, read from the zone table as the collision pass reads it:
/// every shape against the shapes of the 3 x 3 zones around its own, by Collide, a pair
/// counting when either side's Collide hits. `selfHits`, when given, receives per shape 1 when
/// its own Collide hit some shape, which is exactly what the collision pass draws white.
void ZonePairs(const Crowd& crowd, std::vector<Pair>* pairs, std::vector<uint8_t>* selfHits);

/// Every pair by Collide, skipping pairs whose origins lie further apart in x or in y than two
/// bounding radii: Collide's circle test rejects those, so the result is that of the plain
/// every-pair run at a fraction of the cost. The reference for crowds too large for that run.
void SweptPairs(const Crowd& crowd, std::vector<Pair>* pairs);

}  // namespace bench
