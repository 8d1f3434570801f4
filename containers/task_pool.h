// Work of one frame spread over threads: a small task interface that a program may implement
// with a scheduler of its own, and the built-in pool of threads that serves when it does not.
//
// A task is a range of items [0, count) cut into blocks of `block` items, block k holding the
// items [k * block, min(count, (k + 1) * block)). The blocks may run in any order and on any
// thread, each exactly once; Finish returns once all have run. Whoever hands out a task keeps
// its results exact by writing each item's result to a place of its own, so that the answers
// are the same whatever thread ran which block, and how many there were.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>
#include <version>

// A standard library without std::jthread (WebAssembly's, built without threads) gets a pool
// without threads of its own: every block runs on the thread that calls Finish.
#if defined(__cpp_lib_jthread)
#include <stop_token>
#include <thread>
#define POLYGLOW_POOL_THREADS 1
#else
#define POLYGLOW_POOL_THREADS 0
#endif

#include "platform/api.h"

namespace polyglow {

/// The body of a task: runs the items [begin, end), `context` being what Enqueue was given.
using TaskBlockFunction = void (*)(int32_t begin, int32_t end, void* context);

class POLYGLOW_API TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  /// Threads that may run blocks at once, the caller of Finish included; at least 1.
  virtual int32_t Workers() const = 0;
  /// Starts the task's blocks (see above) and returns a handle for Finish. It may run some or
  /// all of them before it returns.
  virtual void* Enqueue(TaskBlockFunction run, void* context, int32_t count, int32_t block) = 0;
  /// Waits until every block of the task `handle` has run; the caller may run blocks meanwhile.
  virtual void Finish(void* handle) = 0;
  /// Whether tasks may be enqueued from several threads at once, from inside a block included,
  /// and run side by side: a frame then runs one part of its work as a task beside another
  /// part that has tasks of its own. A scheduler that says false is given one task at a time.
  virtual bool RunsTasksSideBySide() const { return false; }
};

/// The built-in scheduler: `workers - 1` threads of its own beside the caller, running the blocks
/// of up to MAX_TASKS tasks at once, the newest task's first: a task handed out by work already
/// under way is what that work waits on. A task enqueued while MAX_TASKS are unfinished runs at
/// once on the calling thread. Finish runs its own task's blocks, then helps with those of other
/// tasks until its own are done; it never takes on a task of one block, which is work begun
/// beside the caller and may be long.
class POLYGLOW_API ThreadPool final : public TaskScheduler {
 public:
  static constexpr int32_t MAX_TASKS = 6;

  explicit ThreadPool(int32_t workers);
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

#if POLYGLOW_POOL_THREADS
  int32_t Workers() const override { return static_cast<int32_t>(threads_.size()) + 1; }
  bool RunsTasksSideBySide() const override { return !threads_.empty(); }
#else
  int32_t Workers() const override { return 1; }
#endif
  void* Enqueue(TaskBlockFunction run, void* context, int32_t count, int32_t block) override;
  void Finish(void* handle) override;

 private:
  struct Task {
    /// What a block needs, copied out under the lock.
    struct Fields {
      TaskBlockFunction run;
      void* context;
      int32_t count;
      int32_t block;
    };
    Fields fields() const { return {run, context, count, block}; }

    TaskBlockFunction run = nullptr;
    void* context = nullptr;
    int32_t count = 0;
    int32_t block = 1;
    int32_t blocks = 0;
    /// The next block to hand out, and the blocks not yet done; both under mutex_. A task is
    /// in use from its Enqueue to the end of its Finish.
    int32_t next = 0;
    int32_t unfinished = 0;
    bool inUse = false;
    /// When it was enqueued: the workers take the newest task's blocks first.
    uint64_t order = 0;
    /// Mirror of `unfinished`, written under mutex_ and read outside it by the spin that comes
    /// before Finish's wait.
    std::atomic<int32_t> unfinishedMirror{0};
  };

#if POLYGLOW_POOL_THREADS
  void Work(std::stop_token stop);
#endif
  /// The newest task of at least `fewestBlocks` blocks with a block left to hand out, or null;
  /// under mutex_. A wait helps only with tasks of two blocks or more.
  Task* NewestTaskWithBlocks(int32_t fewestBlocks);
  /// Hands out and runs one block of `task`; called with `lock` held, it releases it around
  /// the block.
  void RunOneBlock(Task& task, std::unique_lock<std::mutex>& lock);
  static void RunBlock(const Task::Fields& task, int32_t k);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  Task tasks_[MAX_TASKS];
  uint64_t enqueuedCount_ = 0;
  /// Mirror of enqueuedCount_ for the spin that comes before a worker's wait.
  std::atomic<uint64_t> enqueued_{0};
  /// A marker whose address is the handle of a task run at once.
  char ranAtOnce_ = 0;
#if POLYGLOW_POOL_THREADS
  std::vector<std::jthread> threads_;
#endif
};

/// The scheduler the collision work of a frame spreads its blocks over; null, the default, keeps
/// it all on the calling thread. The program sets it once, before its first frame.
POLYGLOW_API extern TaskScheduler* frameTasks;

/// The number of workers `--threads` means by default: the CPUs the process may run on, at
/// most DEFAULT_WORKERS_CAP; at least 1.
POLYGLOW_API int32_t DefaultWorkers();
inline constexpr int32_t DEFAULT_WORKERS_CAP = 8;

/// A task begun through a scheduler and not yet waited for: Finish waits for it, and the
/// destructor if nothing did, should the work meanwhile throw.
class TaskUnderway {
 public:
  TaskUnderway() = default;
  ~TaskUnderway() { Finish(); }
  TaskUnderway(const TaskUnderway&) = delete;
  TaskUnderway& operator=(const TaskUnderway&) = delete;

  void Finish() {
    if (tasks_ == nullptr) return;
    TaskScheduler* const tasks = std::exchange(tasks_, nullptr);
    tasks->Finish(handle_);
  }

 protected:
  void Begin(TaskScheduler* tasks, TaskBlockFunction run, const void* context, int32_t count,
             int32_t block) {
    tasks_ = tasks;
    // The context is handed back to `run` only, which takes it as what it is.
    handle_ = tasks->Enqueue(run, const_cast<void*>(context), count, block);
  }

 private:
  TaskScheduler* tasks_ = nullptr;
  void* handle_ = nullptr;
};

/// `body(begin, end)` over [0, count) in blocks of `block` items through `tasks`, begun and not
/// waited for: the blocks start while the calling thread goes on with other work, until Finish
/// (or the destructor, should that work throw) waits for them. With no tasks, one worker or one
/// block, they run at once on this thread, in the constructor. `body` must outlive the wait.
template <class Body>
class BlocksUnderway : public TaskUnderway {
 public:
  BlocksUnderway(TaskScheduler* tasks, int32_t count, int32_t block, Body& body) {
    if (count <= 0) return;
    if (tasks == nullptr || tasks->Workers() < 2 || count <= block) {
      body(int32_t{0}, count);
      return;
    }
    auto run = [](int32_t begin, int32_t end, void* context) {
      (*static_cast<Body*>(context))(begin, end);
    };
    Begin(tasks, run, &body, count, block);
  }
};

/// `body()` begun as a task of one block through `tasks`, to run on another thread while the
/// calling one goes on with work that may hand out tasks of its own, until Finish (or the
/// destructor) waits for it. Only a scheduler whose tasks run side by side takes it: with any
/// other, or none, nothing starts, Started() says so, and `body` is the caller's to run.
/// `body` must outlive the wait and must not throw.
template <class Body>
class TaskBeside : public TaskUnderway {
 public:
  TaskBeside(TaskScheduler* tasks, Body& body) {
    if (tasks == nullptr || tasks->Workers() < 2 || !tasks->RunsTasksSideBySide()) return;
    auto run = [](int32_t, int32_t, void* context) { (*static_cast<Body*>(context))(); };
    started_ = true;
    Begin(tasks, run, &body, 1, 1);
  }

  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

/// Runs `body(begin, end)` over [0, count) in blocks of `block` items through `tasks`, or at
/// once on this thread when `tasks` is null, has one worker, or the range fills one block.
template <class Body>
void ForBlocks(TaskScheduler* tasks, int32_t count, int32_t block, Body&& body) {
  BlocksUnderway underway(tasks, count, block, body);
  underway.Finish();
}

}  // namespace polyglow
