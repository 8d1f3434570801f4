#include "containers/task_pool.h"

#include <algorithm>
#include <chrono>

#if defined(__linux__)
#include <sched.h>
#endif

namespace polyglow {

TaskScheduler* frameTasks = nullptr;

#if POLYGLOW_POOL_THREADS
ThreadPool::ThreadPool(int32_t workers) {
  for (int32_t k = 1; k < workers; ++k) {
    threads_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
}

// The threads are asked to stop and joined by their own destructors; the wake tells the ones
// waiting to look at their stop tokens.
ThreadPool::~ThreadPool() {
  for (std::jthread& thread : threads_) thread.request_stop();
  wake_.notify_all();
  threads_.clear();
}
#else
ThreadPool::ThreadPool(int32_t) {}
ThreadPool::~ThreadPool() = default;
#endif

namespace {

// A frame hands out its tasks a fraction of a millisecond apart, not much more than a thread
// takes to wake from a wait: so each wait first spins a short while on what it waits for, and
// only then sleeps.
constexpr auto SPIN_FOR = std::chrono::microseconds(50);

// A block helped with may itself wait, and help in turn: each help is a frame deeper on this
// thread's stack, so a thread helps only so many waits deep and then just waits.
constexpr int MAX_HELPING_DEPTH = 4;
thread_local int helpingDepth = 0;
struct HelpingDeeper {
  HelpingDeeper() { ++helpingDepth; }
  ~HelpingDeeper() { --helpingDepth; }
  HelpingDeeper(const HelpingDeeper&) = delete;
  HelpingDeeper& operator=(const HelpingDeeper&) = delete;
};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

template <class Condition>
void SpinWhile(Condition&& condition) {
  const auto until = std::chrono::steady_clock::now() + SPIN_FOR;
  for (uint32_t spins = 0; condition(); ++spins) {
    if (spins % 64 == 63 && std::chrono::steady_clock::now() >= until) return;
    CpuRelax();
  }
}

}  // namespace

void ThreadPool::RunBlock(const Task::Fields& task, int32_t k) {
  const int32_t begin = k * task.block;
  const int32_t end = std::min(task.count, begin + task.block);
  task.run(begin, end, task.context);
}

void* ThreadPool::Enqueue(TaskBlockFunction run, void* context, int32_t count, int32_t block) {
  block = std::max(block, int32_t{1});
  std::unique_lock lock(mutex_);
  Task* task = nullptr;
  for (Task& slot : tasks_) {
    if (!slot.inUse) {
      task = &slot;
      break;
    }
  }
  if (task == nullptr || count <= 0) {
    lock.unlock();
    for (int32_t begin = 0; begin < count; begin += block) {
      run(begin, std::min(count, begin + block), context);
    }
    return &ranAtOnce_;
  }
  task->run = run;
  task->context = context;
  task->count = count;
  task->block = block;
  task->blocks = static_cast<int32_t>((static_cast<int64_t>(count) + block - 1) / block);
  task->next = 0;
  task->unfinished = task->blocks;
  task->inUse = true;
  task->order = ++enqueuedCount_;
  task->unfinishedMirror.store(task->blocks, std::memory_order_relaxed);
  enqueued_.store(enqueuedCount_, std::memory_order_release);
  lock.unlock();
  wake_.notify_all();
  done_.notify_all();
  return task;
}

ThreadPool::Task* ThreadPool::NewestTaskWithBlocks(int32_t fewestBlocks) {
  Task* newest = nullptr;
  for (Task& task : tasks_) {
    if (task.inUse && task.blocks >= fewestBlocks && task.next < task.blocks &&
        (newest == nullptr || task.order > newest->order)) {
      newest = &task;
    }
  }
  return newest;
}

void ThreadPool::RunOneBlock(Task& task, std::unique_lock<std::mutex>& lock) {
  const int32_t k = task.next++;
  // A copy: the task's fields do not change until its last block is done, but reading them
  // outside the lock would still race with the next Enqueue as far as the language goes.
  const Task::Fields fields = task.fields();
  lock.unlock();
  RunBlock(fields, k);
  lock.lock();
  task.unfinishedMirror.store(--task.unfinished, std::memory_order_release);
  if (task.unfinished == 0) done_.notify_all();
}

// A wait runs its own task's blocks, then helps with other tasks' until its own are done. It
// sleeps only when there is nothing to help with, and a new task wakes it as it wakes the
// workers.
void ThreadPool::Finish(void* handle) {
  if (handle == &ranAtOnce_) return;
  Task& task = *static_cast<Task*>(handle);
  std::unique_lock lock(mutex_);
  for (;;) {
    if (task.next < task.blocks) {
      RunOneBlock(task, lock);
      continue;
    }
    if (task.unfinished == 0) break;
    if (Task* other = helpingDepth < MAX_HELPING_DEPTH ? NewestTaskWithBlocks(2) : nullptr) {
      const HelpingDeeper deeper;
      RunOneBlock(*other, lock);
      continue;
    }
    const uint64_t seen = enqueuedCount_;
    lock.unlock();
    SpinWhile([this, &task, seen] {
      return task.unfinishedMirror.load(std::memory_order_acquire) != 0 &&
             enqueued_.load(std::memory_order_acquire) == seen;
    });
    lock.lock();
    done_.wait(lock, [this, &task] {
      return task.unfinished == 0 || (helpingDepth < MAX_HELPING_DEPTH && NewestTaskWithBlocks(2));
    });
  }
  task.inUse = false;
}

#if POLYGLOW_POOL_THREADS
void ThreadPool::Work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (NewestTaskWithBlocks(1) == nullptr) {
      const uint64_t seen = enqueuedCount_;
      lock.unlock();
      SpinWhile([this, seen, &stop] {
        return enqueued_.load(std::memory_order_acquire) == seen && !stop.stop_requested();
      });
      lock.lock();
    }
    if (!wake_.wait(lock, stop, [this] { return NewestTaskWithBlocks(1) != nullptr; })) return;
    RunOneBlock(*NewestTaskWithBlocks(1), lock);
  }
}
#endif

// The CPUs this process may run on rather than the machine's: a run pinned to one CPU would
// only make its threads take turns there.
int32_t DefaultWorkers() {
#if !POLYGLOW_POOL_THREADS
  return 1;
#else
  unsigned usable = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) usable = CPU_COUNT(&allowed);
#endif
  if (usable == 0) return 1;
  return static_cast<int32_t>(std::min<unsigned>(usable, DEFAULT_WORKERS_CAP));
#endif
}

}  // namespace polyglow
