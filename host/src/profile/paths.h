// The names the interface may use inside the data folder, and their resolution to real paths.
#pragma once

#include <filesystem>
#include <string_view>

namespace kivo::profile {

inline constexpr const char* kInvalidPath = "Недопустимый путь дневника";
inline constexpr const char* kOutsidePath = "Путь вне папки дневника";

// True when `name` has one of the fixed shapes, has no "\" or ":" and only plain components.
bool isAcceptedName(std::string_view name);

// True when `path` begins with every component of `prefix`.
bool startsWithComponents(const std::filesystem::path& path, const std::filesystem::path& prefix);

// Checks `name` and joins it to `dataFolder` (which must be canonical). Every existing prefix of
// the result, links followed, must stay inside `dataFolder`. Throws HostError.
std::filesystem::path resolveProfilePath(const std::filesystem::path& dataFolder,
                                         std::string_view name);

}  // namespace kivo::profile
