/*
 * Parses semantic version text into three numbers and a list of pre-release identifiers, and
 * orders two parsed versions. Build metadata after "+" is validated and then dropped. The
 * pre-release part starts at the first "-" of what remains. Versions are compared by major, minor
 * and patch, and then by their pre-release identifiers one at a time.
 */
#include "portable_update/semver.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace kivo::update {
namespace {

bool isDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Allows ASCII letters, digits and hyphens and must not be empty, so "1.0.0-" and "1.0.0-a..b" are
// refused.
bool isIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Always gives at least one part: an empty text gives one empty part, and "a." gives "a" followed
// by an empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Numbers have no leading zeros and fit 64 bits.
bool isNumber(std::string_view text) {
  // At most 19 digits keeps the value below 10^19, which is under the unsigned 64-bit maximum, so
  // stoull cannot overflow.
  return isDigits(text) && (text.size() == 1 || text[0] != '0') && text.size() <= 19;
}

// Numeric identifiers are compared by value without conversion: with no leading zeros, a shorter
// digit string is smaller, so "9" < "10". Numbers rank below text, and text compares byte by byte.
std::strong_ordering compareIdentifiers(const std::string& a, const std::string& b) {
  bool aNumber = isDigits(a), bNumber = isDigits(b);
  if (aNumber && bNumber) {
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (aNumber != bNumber)
    return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

SemanticVersion parseVersion(std::string_view text) {
  auto invalid = [text] { return std::invalid_argument("invalid version: " + std::string(text)); };
  // A '-' inside the build metadata never starts a pre-release, because rest ends before the '+'.
  std::string_view rest = text.substr(0, text.find('+'));
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!isIdentifier(part)) throw invalid();
  }
  SemanticVersion version;
  auto dash = rest.find('-');
  if (dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers follow the core's no-leading-zero rule, so "1.0.0-01" is
      // refused.
      if (!isIdentifier(part) || (isDigits(part) && !isNumber(part))) throw invalid();
      version.prerelease.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3) throw invalid();
  for (auto part : core)
    if (!isNumber(part)) throw invalid();
  version.major = std::stoull(std::string(core[0]));
  version.minor = std::stoull(std::string(core[1]));
  version.patch = std::stoull(std::string(core[2]));
  return version;
}

std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
      order != 0)
    return order;
  // A release outranks its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() <=> b.prerelease.empty();
  // If all shared identifiers are equal, the longer list wins, so 1.0.0-alpha < 1.0.0-alpha.1; a
  // number loses to text, so 1.0.0-alpha.1 < 1.0.0-alpha.beta.
  for (size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i)
    if (auto order = compareIdentifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace kivo::update
