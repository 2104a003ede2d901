// The one host-wide lock around profile file operations and preference changes. A holder's
// failure is only its own answer: files change by atomic replacement alone, so none is left
// half-written and later holders go on as usual.
#pragma once

#include <mutex>
#include <type_traits>

namespace kivo::profile {

class StorageLock {
 public:
  // Runs `work` while holding the lock; whatever `work` throws passes through.
  template <class Work>
  auto hold(Work&& work) -> std::invoke_result_t<Work> {
    std::lock_guard guard(mutex_);
    return work();
  }

 private:
  std::mutex mutex_;
};

}  // namespace kivo::profile
