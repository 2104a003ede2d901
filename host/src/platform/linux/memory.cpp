#include "platform/interface/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace kivo::platform {
namespace {

// Above the largest text the host handles (the 64 MiB file limit) with room for its copies.
constexpr int kLargeBufferBytes = 256 << 20;

}  // namespace

// glibc serves blocks above its mapping threshold (at most 32 MiB by default) with a fresh mapping
// each time and returns freed memory at the top of the heap at once; both are raised so large
// blocks come from the heap and stay there for reuse.
void keepLargeBuffersForReuse() {
  mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
  mallopt(M_TRIM_THRESHOLD, kLargeBufferBytes);
}

void releaseFreedMemory() { malloc_trim(0); }

void releaseReadOnlyPages(const void* start, std::size_t length) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + length) & ~(page - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace kivo::platform
