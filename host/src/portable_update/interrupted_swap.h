// What the next start of the program does about a swap whose script was killed half-way.
#pragma once

#include <filesystem>
#include <functional>

namespace kivo::update {

// Finishes or undoes every half-done swap of the program at `programPath()` whose script has
// ended. Never throws, not even when the path cannot be found: a start is not held up by what an
// earlier update left behind.
void finishInterruptedSwaps(const std::function<std::filesystem::path()>& programPath);

}  // namespace kivo::update
