#include "containers/task_pool.h"

#include <algorithm>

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

void ThreadPool::RunBlock(const Task& task, int32_t k) {
  const int32_t begin = k * task.block;
  const int32_t end = std::min(task.count, begin + task.block);
  task.run(begin, end, task.context);
}

void* ThreadPool::Enqueue(TaskBlockFunction run, void* context, int32_t count, int32_t block) {
  block = std::max(block, int32_t{1});
  std::unique_lock lock(mutex_);
  if (busy_ || count <= 0) {
    lock.unlock();
    for (int32_t begin = 0; begin < count; begin += block) {
      run(begin, std::min(count, begin + block), context);
    }
    return &ranAtOnce_;
  }
  Task& task = task_;
  task = {run, context, count, block, 0, 0, 0};
  task.blocks = static_cast<int32_t>((static_cast<int64_t>(count) + block - 1) / block);
  task.unfinished = task.blocks;
  busy_ = true;
  lock.unlock();
  wake_.notify_all();
  return &task_;
}

void ThreadPool::RunBlocks(std::unique_lock<std::mutex>& lock) {
  while (busy_ && task_.next < task_.blocks) {
    const int32_t k = task_.next++;
    // A copy: the task's fields do not change until its last block is done, but reading them
    // outside the lock would still race with the next Enqueue as far as the language goes.
    const Task task = task_;
    lock.unlock();
    RunBlock(task, k);
    lock.lock();
    if (--task_.unfinished == 0) done_.notify_all();
  }
}

void ThreadPool::Finish(void* handle) {
  if (handle != &task_) return;
  std::unique_lock lock(mutex_);
  RunBlocks(lock);
  done_.wait(lock, [this] { return task_.unfinished == 0; });
  busy_ = false;
}

#if POLYGLOW_POOL_THREADS
void ThreadPool::Work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (wake_.wait(lock, stop, [this] { return busy_ && task_.next < task_.blocks; })) {
    RunBlocks(lock);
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
