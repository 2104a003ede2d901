/*
 * Keeps a count of running tasks under a mutex; each task runs on a detached thread that lowers
 * the count when done and wakes waiters at zero.
 */
#include "lib/background.h"

#include <thread>

namespace kivo {

void BackgroundTasks::run(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    ++pending_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard guard(mutex_);
    if (--pending_ == 0) idle_.notify_all();
  }).detach();
}

void BackgroundTasks::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace kivo
