// Whether this copy of the program may replace itself with a release. Only a copy the user placed
// may: a program under the system's /usr belongs to its package manager (or its administrator),
// even when the user, root say, could write there, and one whose folder the user cannot write
// could not be swapped.
#pragma once

#include <filesystem>

namespace kivo::update {

// `executable` is the running program's canonical path.
bool isSystemProgram(const std::filesystem::path& executable);

bool updatesItself(const std::filesystem::path& executable);

}  // namespace kivo::update
