// How the process manages its memory. Each backend implements this.
#pragma once

#include <cstddef>

namespace kivo::platform {

// A journal save moves texts of tens of megabytes through the host. Freed memory of that size is
// kept for the next such text instead of being handed back to the system, which would make every
// save pay again for fresh pages. Call once, before the first such text arrives.
void keepLargeBuffersForReuse();

// Hands the memory freed so far back to the system: once, when start-up is over, so that what the
// start-up used and freed (the unpacked interface files, their copies) is not kept at idle.
void releaseFreedMemory();

// Drops the resident pages wholly inside read-only data of the program file; they are read from
// the file again if ever needed.
void releaseReadOnlyPages(const void* start, std::size_t length);

}  // namespace kivo::platform
