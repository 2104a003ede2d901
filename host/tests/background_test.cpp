// The background tasks of the asynchronous commands: each on a thread of its own, and the owner's
// wait ends only when every task has ended, so what they wrote can be read and the owner can go.
#include "lib/background.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo {
namespace {

using namespace std::chrono_literals;

// Counts arrivals; waits, up to a deadline, until `expected` have arrived.
class Arrivals {
 public:
  explicit Arrivals(int expected) : expected_(expected) {}
  bool arriveAndWait() {
    std::unique_lock lock(mutex_);
    if (++arrived_ == expected_) all_.notify_all();
    return all_.wait_for(lock, 10s, [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int expected_;
};

// Every task waits for all the others to have started: only tasks that run at the same time get
// through (on one shared thread the first would wait out the deadline).
TEST(BackgroundTasks, RunsEveryTaskAtTheSameTimeAsTheOthers) {
  constexpr int kTasks = 8;
  Arrivals started(kTasks);
  std::vector<char> metTheOthers(kTasks, 0);  // each task writes only its own slot
  BackgroundTasks tasks;
  for (int task = 0; task < kTasks; ++task)
    tasks.run([&, task] { metTheOthers[task] = started.arriveAndWait() ? 1 : 0; });
  tasks.waitUntilIdle();
  EXPECT_EQ(metTheOthers, std::vector<char>(kTasks, 1));
}

// The bridge's end: the wait returns, the tasks object goes, the program returns. Results are read
// without a lock after the wait, which is only sound when the wait ends after the last write.
TEST(BackgroundTasks, WaitingEndsOnlyAfterTheLastTaskAndTheOwnerCanGoAtOnce) {
  constexpr int kRounds = 200, kTasks = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> written(kTasks, 0);
    {
      BackgroundTasks tasks;
      for (int task = 0; task < kTasks; ++task)
        tasks.run([&written, task] {
          if (task == kTasks - 1) std::this_thread::sleep_for(1ms);  // the last to end
          written[task] = task + 1;
        });
      tasks.waitUntilIdle();
    }
    ASSERT_EQ(written, (std::vector<int>{1, 2, 3, 4})) << "round " << round;
  }
}

}  // namespace
}  // namespace kivo
