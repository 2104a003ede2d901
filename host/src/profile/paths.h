// The names the interface may use inside the data folder.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace kivo::profile {

inline constexpr const char* kInvalidPath = "Недопустимый путь дневника";
inline constexpr const char* kOutsidePath = "Путь вне папки дневника";

// The interface's folders inside the data folder.
inline constexpr std::array<std::string_view, 3> kProfileFolders = {"graphs", "backups",
                                                                    "deleted-graphs"};

// True when `name` has one of the fixed shapes, has no "\" or ":" and only plain components.
bool isAcceptedName(std::string_view name);

// True when `path` begins with every component of `prefix`.
bool startsWithComponents(const std::filesystem::path& path, const std::filesystem::path& prefix);

}  // namespace kivo::profile
