/*
 * acquire blocks until a connection is idle and hands it out inside a Lease, and the Lease's
 * destructor puts it back and wakes one waiter. The Pool therefore has to outlive every Lease.
 * Lease cannot be copied or moved; acquire can still return one because C++17 guarantees copy
 * elision for returned temporaries.
 */
#pragma once
// A fixed set of database connections shared by the request threads.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kivo::sync {

template <typename Connection>
class Pool {
 public:
  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Connection> item) : pool_(pool), item_(std::move(item)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(std::move(item_)); }
    Connection& operator*() { return *item_; }
    Connection* operator->() { return item_.get(); }

   private:
    Pool& pool_;
    std::unique_ptr<Connection> item_;
  };

  explicit Pool(std::vector<std::unique_ptr<Connection>> items) : idle_(std::move(items)) {}

  Lease acquire() {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups; with no connections at all, this would wait
    // forever.
    available_.wait(lock, [this] { return !idle_.empty(); });
    auto item = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(item));
  }

 private:
  void give_back(std::unique_ptr<Connection> item) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(item));
    }
    // The notify happens after the lock is released, so the woken thread does not block straight
    // away on the mutex.
    available_.notify_one();
  }

  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace kivo::sync
