#pragma once
// The few operating-system calls of the server: signals and private files.
#include <string>

namespace kivo::sync {

// Blocks SIGTERM and SIGINT in the calling thread and every thread it starts later, so that
// wait_for_termination_signal can take them synchronously.
void block_termination_signals();
// Waits for SIGTERM or SIGINT and returns its number.
int wait_for_termination_signal();
// Makes a waiting wait_for_termination_signal return.
void raise_termination_signal();
// Lets the allocator keep freed request buffers (snapshots of tens of KB) for the next request
// instead of returning and faulting in pages every time; bounded, so idle memory stays small.
void keep_freed_memory_for_reuse();
// Creates a new file readable only by its owner (0600), writes and flushes it; refuses to
// replace an existing file.
void write_private_file(const std::string& path, const std::string& text);
void remove_file(const std::string& path);

}  // namespace kivo::sync
