// The task interface and the built-in pool: every item of a task runs exactly once, whatever
// the number of workers, the block size and the scheduler; tasks started from inside blocks
// finish; a task begun beside the caller runs while the caller hands out tasks of its own; and
// a wait helps with other tasks' blocks.
#include "containers/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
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

// Blocks that start tasks of their own on the same pool: the inner tasks run beside the outer
// one, and those past the pool's MAX_TASKS at once on their thread; none waits on the outer
// task, which would never finish.
TEST(TaskPool, TasksStartedInsideBlocksFinish) {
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

// A task begun beside the calling thread's work runs on another thread while that work hands
// out tasks of its own: each side waits for the other to have started, which only side-by-side
// tasks allow (the waits give up after a few seconds rather than hang). A scheduler that runs
// one task at a time, or none, starts nothing, and the work is the caller's.
TEST(TaskPool, ATaskBesideRunsWhileTheCallerHandsOutTasks) {
  using namespace std::chrono_literals;
  const auto waitFor = [](const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return flag.load();
  };
  ThreadPool pool(4);
  ASSERT_TRUE(pool.RunsTasksSideBySide());
  std::atomic<bool> besideStarted{false}, callerStarted{false}, callerSeen{false};
  std::vector<int> besideCounts;
  const auto besideWork = [&] {
    besideStarted = true;
    callerSeen = waitFor(callerStarted);
    besideCounts = RunCounts(&pool, 10000, 64);
  };
  TaskBeside beside(&pool, besideWork);
  ASSERT_TRUE(beside.Started());
  EXPECT_TRUE(waitFor(besideStarted));
  callerStarted = true;
  EXPECT_EQ(RunCounts(&pool, 10000, 64), std::vector<int>(10000, 1));
  beside.Finish();
  EXPECT_TRUE(callerSeen);
  EXPECT_EQ(besideCounts, std::vector<int>(10000, 1));

  BackwardsScheduler backwards;
  ThreadPool alone(1);
  TaskScheduler* const oneAtATime[] = {&backwards, &alone, nullptr};
  for (TaskScheduler* tasks : oneAtATime) {
    bool ran = false;
    const auto work = [&ran] { ran = true; };
    TaskBeside notStarted(tasks, work);
    EXPECT_FALSE(notStarted.Started());
    notStarted.Finish();
    EXPECT_FALSE(ran);
  }
}

// A wait helps with the blocks of other tasks: with one worker busy with a task beside, whose
// task of two blocks needs both to run at once, only the caller's wait for that task beside can
// run the second block. But a wait never takes on work begun beside, which may be long: a second
// task beside, queued while the worker runs the first and the caller waits for it, starts only
// once the first has ended.
TEST(TaskPool, AWaitHelpsWithOtherTasksButNeverTakesOnWorkBegunBeside) {
  using namespace std::chrono_literals;
  const auto waitFor = [](const std::atomic<int>& count, int atLeast, auto patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (count.load() < atLeast && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    return count.load() >= atLeast;
  };
  ThreadPool pool(2);
  std::atomic<int> started{0};
  std::atomic<bool> bothSeen{true};
  const auto pairedBlocks = [&](int32_t, int32_t) {
    started.fetch_add(1);
    if (!waitFor(started, 2, 10s)) bothSeen = false;
  };
  std::atomic<int> besideStarted{0};
  const auto besideWork = [&] {
    besideStarted = 1;
    ForBlocks(&pool, 2, 1, pairedBlocks);
  };
  TaskBeside beside(&pool, besideWork);
  ASSERT_TRUE(beside.Started());
  ASSERT_TRUE(waitFor(besideStarted, 1, 10s));
  beside.Finish();
  EXPECT_TRUE(bothSeen);
  EXPECT_EQ(started.load(), 2);

  std::atomic<int> firstStarted{0}, firstEnded{0}, never{0};
  std::atomic<bool> secondAfterFirst{false};
  const auto first = [&] {
    firstStarted = 1;
    waitFor(never, 1, 200ms);
    firstEnded = 1;
  };
  const auto second = [&] { secondAfterFirst = firstEnded.load() == 1; };
  TaskBeside firstBeside(&pool, first);
  ASSERT_TRUE(waitFor(firstStarted, 1, 10s));
  TaskBeside secondBeside(&pool, second);
  firstBeside.Finish();
  secondBeside.Finish();
  EXPECT_TRUE(secondAfterFirst);
}

TEST(TaskPool, DefaultWorkersIsWithinTheCap) {
  EXPECT_GE(DefaultWorkers(), 1);
  EXPECT_LE(DefaultWorkers(), DEFAULT_WORKERS_CAP);
}

}  // namespace
