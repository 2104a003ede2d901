// Version precedence as semantic versioning orders it, and texts that are not versions.
#include "portable_update/semver.h"

#include <gtest/gtest.h>

namespace kivo::update {
namespace {

// Each neighbouring pair is compared in both orders. The list covers a prerelease ranking below
// its release, numeric identifiers compared as numbers (beta.2 before beta.11, 2.0.2 before
// 2.0.10), and a numeric identifier ranking below an alphanumeric one (alpha.1 before alpha.beta).
TEST(SemanticVersion, OrdersVersionsByPrecedence) {
  // Each version ranks strictly below the next one.
  const std::vector<std::string> ascending = {
      "1.9.9",      "2.0.0-alpha",  "2.0.0-alpha.1", "2.0.0-alpha.beta",
      "2.0.0-beta", "2.0.0-beta.2", "2.0.0-beta.11", "2.0.0-rc.1",
      "2.0.0",      "2.0.2",        "2.0.10",        "2.1.0",
      "10.0.0"};
  for (size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = parseVersion(ascending[i]), higher = parseVersion(ascending[i + 1]);
    EXPECT_TRUE(compareVersions(lower, higher) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compareVersions(higher, lower) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
}

// Text after `+` takes no part in precedence.
TEST(SemanticVersion, IgnoresBuildMetadata) {
  EXPECT_TRUE(compareVersions(parseVersion("2.0.2+linux.7"), parseVersion("2.0.2")) == 0);
}

// Refused forms: too few or too many parts, a prefix or leading space, leading zeros in a number,
// an empty prerelease or build part, a non-numeric core part, and an underscore in an identifier.
TEST(SemanticVersion, RefusesTextsThatAreNotVersions) {
  for (const char* text : {"", "2", "2.0", "2.0.0.2", "v2.0.0", "02.0.0", "2.0.0-", "2.0.0-01",
                           "2.0.0+", "2.0.x", "2.0.0-be_ta", " 2.0.0"}) {
    EXPECT_THROW(parseVersion(text), std::invalid_argument) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace kivo::update
