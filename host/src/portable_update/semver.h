// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::update {

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// Throws std::invalid_argument naming the text when it is not a semantic version.
SemanticVersion parseVersion(std::string_view text);

// Precedence: build metadata is ignored; a pre-release ranks below its release.
std::strong_ordering compareVersions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace kivo::update
