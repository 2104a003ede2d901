#include "platform/interface/memory.h"

#include <malloc.h>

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

}  // namespace kivo::platform
