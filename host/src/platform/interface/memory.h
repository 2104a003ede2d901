// How the process manages its memory. Each backend implements this.
#pragma once

namespace kivo::platform {

// A journal save moves texts of tens of megabytes through the host. Freed memory of that size is
// kept for the next such text instead of being handed back to the system, which would make every
// save pay again for fresh pages. Call once, first thing at start.
void keepLargeBuffersForReuse();

}  // namespace kivo::platform
