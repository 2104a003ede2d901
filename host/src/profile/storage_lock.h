// The one host-wide lock around profile file operations and preference changes. A holder that
// fails in an unexpected way leaves it broken; later holders are refused until the program
// restarts, because the files it was changing may be in an unknown state.
#pragma once

#include <mutex>
#include <stdexcept>
#include <type_traits>

#include "profile/host_error.h"

namespace kivo::profile {

struct StorageLockBroken : std::runtime_error {
  StorageLockBroken() : std::runtime_error("storage lock broken") {}
};

class StorageLock {
 public:
  // Runs `work` while holding the lock. HostError is an ordinary answer and passes through; any
  // other exception breaks the lock on its way out. Throws StorageLockBroken when already broken.
  template <class Work>
  auto hold(Work&& work) -> std::invoke_result_t<Work> {
    std::lock_guard guard(mutex_);
    if (broken_) throw StorageLockBroken();
    try {
      return work();
    } catch (const HostError&) {
      throw;
    } catch (...) {
      broken_ = true;
      throw;
    }
  }

  bool broken() const {
    std::lock_guard guard(mutex_);
    return broken_;
  }

 private:
  mutable std::mutex mutex_;
  bool broken_ = false;
};

}  // namespace kivo::profile
