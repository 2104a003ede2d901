/*
 * Decides which relative names the interface may use inside the data folder. isAcceptedName splits
 * a name at each '/' and accepts only a few fixed shapes: a profile folder alone, a root journal
 * file, a damaged copy, or a profile folder followed by a .json or .json.tmp file. Names
 * containing backslashes or colons are refused, and so are empty, dot or NUL-bearing components.
 * startsWithComponents compares whole path components rather than characters.
 */
#include "profile/paths.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kivo::profile {
namespace {

constexpr std::array<std::string_view, 2> kRootFiles = {"journal.json", "journal.json.tmp"};

bool isOneOf(std::string_view value, auto const& choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

bool endsWithAtLeast(std::string_view value, std::string_view suffix, size_t minimumLength) {
  return value.size() >= minimumLength && value.ends_with(suffix);
}

// "damaged.json" (12 characters) fails the length test even though it ends with ".json".
bool isDamagedCopyName(std::string_view value) {
  // Prefix and suffix may not share characters: "damaged-" + ".json" is the shortest form.
  return endsWithAtLeast(value, ".json", 13) && value.starts_with("damaged-");
}

std::vector<std::string_view> splitAtSlashes(std::string_view name) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t slash = name.find('/', start);
    // When no slash is left, slash - start wraps around and substr takes the rest; "graphs/" gives
    // "graphs" and "", and the empty part is later refused by isPlainComponent.
    parts.push_back(name.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

bool hasAcceptedShape(const std::vector<std::string_view>& parts) {
  if (parts.size() == 1) {
    const auto& only = parts[0];
    return isOneOf(only, kProfileFolders) || isOneOf(only, kRootFiles) || isDamagedCopyName(only);
  }
  if (parts.size() == 2) {
    const auto& file = parts[1];
    // The minimum lengths equal the suffix lengths, so the shape test here only requires the
    // suffix.
    return isOneOf(parts[0], kProfileFolders) &&
           (endsWithAtLeast(file, ".json", 5) || endsWithAtLeast(file, ".json.tmp", 9));
  }
  return false;
}

bool isPlainComponent(std::string_view part) {
  return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string_view::npos;
}

}  // namespace

bool startsWithComponents(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  // "/home/u/Tarvo2/x" does not start with "/home/u/Tarvo": the components "Tarvo2" and "Tarvo"
  // differ, although a plain string prefix test would match.
  auto [prefixEnd, pathAt] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
  return prefixEnd == prefix.end();
}

bool isAcceptedName(std::string_view name) {
  auto parts = splitAtSlashes(name);
  return hasAcceptedShape(parts) && name.find_first_of("\\:") == std::string_view::npos &&
         std::all_of(parts.begin(), parts.end(), isPlainComponent);
}

}  // namespace kivo::profile
