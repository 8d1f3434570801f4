// The zone table's work in one demo frame: Partition files 301 shapes, then the collision pass
// builds the nine zone keys around each shape, looks each one up and walks the chain it finds
// (2,709 lookups). Collide is left out, so the figures are the table's and the keys' alone.
//
// Reported per frame: the time (the benchmark's own column), the allocations (the platform's
// count of operator new calls; slot arrays only, once the table's entries are warm) and the
// occupied zones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "containers/hash_table.h"
#include "platform/core.h"
#include "shapes/ipoly.h"
#include "shapes/zone.h"

using namespace polyglow;

namespace {

constexpr int SHAPES = 301;

/// The demo's crowd: 20 x 20 squares spread uniformly over the 1024 x 768 window, chained
/// through nextiPoly. Positions come from a fixed seed, so every run files the same zones.
class Crowd {
 public:
  Crowd() {
    std::mt19937 random(20261222);
    std::uniform_real_distribution<float> across(0.0f, 1024.0f), down(0.0f, 768.0f);
    for (int n = 0; n < SHAPES; ++n) {
      Ref<iPoly> shape = iPoly::Create(0, 0);
      const float corners[5][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {-10, -10}};
      for (const auto& corner : corners) shape->AddVertex(corner[0], corner[1], 1, -1);
      shape->SetPosition(across(random), down(random));
      shape->nextiPoly = head_;
      head_ = shape;
      shapes_.push_back(shape);
    }
  }
  // A zone chain links a shape to one before it in the shape chain: the two chains form cycles
  // of counted links, which only unlinking breaks.
  ~Crowd() {
    head_ = nullptr;
    for (Ref<iPoly>& shape : shapes_) {
      shape->nextiPoly = nullptr;
      shape->nextZoneiPoly = nullptr;
    }
  }
  iPoly* head() const { return head_.get(); }

 private:
  Ref<iPoly> head_;
  std::vector<Ref<iPoly>> shapes_;
};

/// The collision pass's lookups without Collide: the shapes found, so none can be optimised away.
int64_t LookUpNeighbourhoods(iPoly* head, THashTable& zones) {
  int64_t found = 0;
  for (iPoly* s = head; s; s = s->nextiPoly.get()) {
    const int32_t i0 = ZoneIndex(s->x, zoneWidth);
    const int32_t j0 = ZoneIndex(s->y, zoneHeight);
    for (int32_t i = i0 - 1; i <= i0 + 1; ++i) {
      for (int32_t j = j0 - 1; j <= j0 + 1; ++j) {
        const ZoneKey key(i, j);
        for (iPoly* t = ObjectCast<iPoly>(zones.ValueForKey(key.view())); t;
             t = t->nextZoneiPoly.get()) {
          ++found;
        }
      }
    }
  }
  return found;
}

/// The fastest repetition: other work on the machine only ever adds time.
double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

void ReportPerFrame(benchmark::State& state, int64_t allocations) {
  state.counters["allocs/frame"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["zones"] = static_cast<double>(zoneTable->count() - zoneTable->dummies());
  state.counters["slots"] = static_cast<double>(zoneTable->last() + 1);
}

void PartitionAndLookups(benchmark::State& state) {
  Crowd crowd;
  iPoly::Partition(crowd.head());  // warm: the table's entries exist from here on
  const int64_t before = platform::AllocationCount();
  int64_t found = 0;
  for (auto _ : state) {
    iPoly::Partition(crowd.head());
    found = LookUpNeighbourhoods(crowd.head(), *zoneTable);
    benchmark::DoNotOptimize(found);
  }
  ReportPerFrame(state, platform::AllocationCount() - before);
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(PartitionAndLookups)->ComputeStatistics("min", Fastest);

void PartitionOnly(benchmark::State& state) {
  Crowd crowd;
  iPoly::Partition(crowd.head());
  const int64_t before = platform::AllocationCount();
  for (auto _ : state) {
    iPoly::Partition(crowd.head());
    benchmark::ClobberMemory();
  }
  ReportPerFrame(state, platform::AllocationCount() - before);
}
BENCHMARK(PartitionOnly)->ComputeStatistics("min", Fastest);

void LookupsOnly(benchmark::State& state) {
  Crowd crowd;
  iPoly::Partition(crowd.head());
  const int64_t before = platform::AllocationCount();
  for (auto _ : state) benchmark::DoNotOptimize(LookUpNeighbourhoods(crowd.head(), *zoneTable));
  ReportPerFrame(state, platform::AllocationCount() - before);
  state.counters["ns/lookup"] = benchmark::Counter(
      9.0 * SHAPES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(LookupsOnly)->ComputeStatistics("min", Fastest);

}  // namespace

BENCHMARK_MAIN();
