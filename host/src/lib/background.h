// Runs async commands on their own threads and lets the owner wait until none is left.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace kivo {

class BackgroundTasks {
 public:
  void run(std::function<void()> task);
  void waitUntilIdle();

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int pending_ = 0;
};

}  // namespace kivo
