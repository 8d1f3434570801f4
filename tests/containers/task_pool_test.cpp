// The task interface and the built-in pool: every item of a task runs exactly once, whatever
// the number of workers, the block size and the scheduler, and a task started from inside a
// block runs at once instead of waiting on the pool.
#include "containers/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

using namespace polyglow;

namespace {

// A scheduler of a program's own, as a user would plug one in: it runs every block at Finish,
// the last block first, on the calling thread.
class BackwardsScheduler final : public TaskScheduler {
 public:
  int32_t Workers() const override { return 3; }
  void* Enqueue(TaskBlockFunction run, void* context, int32_t count, int32_t block) override {
    run_ = run;
    context_ = context;
    count_ = count;
    block_ = block;
    return this;
  }
  void Finish(void* handle) override {
    EXPECT_EQ(handle, this);
    const int32_t blocks = (count_ + block_ - 1) / block_;
    for (int32_t k = blocks - 1; k >= 0; --k) {
      run_(k * block_, std::min(count_, (k + 1) * block_), context_);
    }
  }

 private:
  TaskBlockFunction run_ = nullptr;
  void* context_ = nullptr;
  int32_t count_ = 0;
  int32_t block_ = 1;
};

// Each item counted where it lies, so an item run twice or never shows. Split over a scheduler
// of several workers, no call takes more than a block; otherwise one call takes the whole range.
std::vector<int> RunCounts(TaskScheduler* tasks, int32_t count, int32_t block) {
  std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
  const bool split = tasks != nullptr && tasks->Workers() > 1 && count > block;
  ForBlocks(tasks, count, block, [&](int32_t begin, int32_t end) {
    EXPECT_LT(begin, end);
    EXPECT_LE(end - begin, split ? block : count);
    for (int32_t k = begin; k < end; ++k) runs[static_cast<size_t>(k)].fetch_add(1);
  });
  std::vector<int> counts;
  for (const std::atomic<int>& r : runs) counts.push_back(r.load());
  return counts;
}

TEST(TaskPool, EveryItemRunsExactlyOnce) {
  struct Case {
    int32_t count, block;
  };
  const Case cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 4}, {1000, 7}, {1000, 1000}, {100000, 64}};
  BackwardsScheduler backwards;
  for (const int32_t workers : {1, 2, 4, 7}) {
    ThreadPool pool(workers);
    EXPECT_EQ(pool.Workers(), workers);
    for (const Case& c : cases) {
      TaskScheduler* const schedulers[] = {&pool, &backwards, nullptr};
      for (TaskScheduler* tasks : schedulers) {
        // The same pool again and again: each task must start from a clean slate.
        for (int round = 0; round < 3; ++round) {
          EXPECT_EQ(RunCounts(tasks, c.count, c.block),
                    std::vector<int>(static_cast<size_t>(c.count), 1))
              << workers << " workers, " << c.count << " items in blocks of " << c.block;
        }
      }
    }
  }
}

// A block that starts a task of its own on the same pool: the inner task runs at once on that
// thread rather than waiting for the outer one, which would never finish.
TEST(TaskPool, ATaskStartedInsideABlockRunsAtOnce) {
  ThreadPool pool(4);
  std::vector<std::atomic<int>> runs(64 * 64);
  ForBlocks(&pool, 64, 1, [&](int32_t begin, int32_t end) {
    for (int32_t outer = begin; outer < end; ++outer) {
      ForBlocks(&pool, 64, 8, [&](int32_t innerBegin, int32_t innerEnd) {
        for (int32_t inner = innerBegin; inner < innerEnd; ++inner) {
          runs[static_cast<size_t>(outer * 64 + inner)].fetch_add(1);
        }
      });
    }
  });
  for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
}

TEST(TaskPool, DefaultWorkersIsWithinTheCap) {
  EXPECT_GE(DefaultWorkers(), 1);
  EXPECT_LE(DefaultWorkers(), DEFAULT_WORKERS_CAP);
}

}  // namespace
