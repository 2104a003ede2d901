#include "profile/paths.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "profile/host_error.h"

namespace kivo::profile {
namespace {

constexpr std::array<std::string_view, 3> kFolders = {"graphs", "backups", "deleted-graphs"};
constexpr std::array<std::string_view, 2> kRootFiles = {"journal.json", "journal.json.tmp"};

bool isOneOf(std::string_view value, auto const& choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

bool endsWithAtLeast(std::string_view value, std::string_view suffix, size_t minimumLength) {
  return value.size() >= minimumLength && value.ends_with(suffix);
}

bool isDamagedCopyName(std::string_view value) {
  // Prefix and suffix may not share characters: "damaged-" + ".json" is the shortest form.
  return endsWithAtLeast(value, ".json", 13) && value.starts_with("damaged-");
}

std::vector<std::string_view> splitAtSlashes(std::string_view name) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

bool hasAcceptedShape(const std::vector<std::string_view>& parts) {
  if (parts.size() == 1) {
    const auto& only = parts[0];
    return isOneOf(only, kFolders) || isOneOf(only, kRootFiles) || isDamagedCopyName(only);
  }
  if (parts.size() == 2) {
    const auto& file = parts[1];
    return isOneOf(parts[0], kFolders) &&
           (endsWithAtLeast(file, ".json", 5) || endsWithAtLeast(file, ".json.tmp", 9));
  }
  return false;
}

bool isPlainComponent(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos;
}

// Returns false when `path` does not exist (nothing below it can exist either).
bool checkInside(const std::filesystem::path& path, const std::filesystem::path& dataFolder) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return false;
  if (error) throw HostError::fromSystem(error);
  auto canonical = std::filesystem::canonical(path, error);
  if (error) throw HostError::fromSystem(error);
  if (!startsWithComponents(canonical, dataFolder)) throw HostError::refusal(kOutsidePath);
  return true;
}

}  // namespace

bool startsWithComponents(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto [prefixEnd, pathAt] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
  return prefixEnd == prefix.end();
}

bool isAcceptedName(std::string_view name) {
  auto parts = splitAtSlashes(name);
  return hasAcceptedShape(parts) && name.find_first_of("\\:") == std::string_view::npos &&
         std::all_of(parts.begin(), parts.end(), isPlainComponent);
}

std::filesystem::path resolveProfilePath(const std::filesystem::path& dataFolder,
                                         std::string_view name) {
  if (!isAcceptedName(name)) throw HostError::refusal(kInvalidPath);
  std::filesystem::path resolved = dataFolder;
  for (auto part : splitAtSlashes(name)) {
    resolved /= std::string(part);
    if (!checkInside(resolved, dataFolder)) break;
  }
  return dataFolder / std::string(name);
}

}  // namespace kivo::profile
