// Where releases come from and what a release manifest says.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"

namespace kivo::update {

inline constexpr const char* kPlatformKey = "linux-x86_64";

// Deployment settings: build options, each overridable by the environment.
struct UpdateSettings {
  std::string releaseLocation;  // e.g. https://github.com/OWNER/kivo, without a trailing "/"
  std::string publicKey;        // Base64 of the whole minisign .pub file
  std::string currentVersion;
  std::optional<std::string> certificateAuthority;  // test-only: a CA file for the release server
  // Whole-transfer limits, so that a server trickling bytes cannot keep a request open for days.
  std::chrono::seconds manifestDeadline{30};
  std::chrono::seconds downloadDeadline{600};
};

// KIVO_RELEASE_LOCATION, KIVO_UPDATE_PUBLIC_KEY and the test-only KIVO_UPDATE_TEST_CA over the
// values compiled in; KIVO_UPDATE_MANIFEST_DEADLINE and KIVO_UPDATE_DOWNLOAD_DEADLINE (seconds)
// over the defaults. Throws std::runtime_error for a deadline that is not 1 to 86400 seconds.
UpdateSettings updateSettings();

// The trusted comment a release's signature carries, e.g. "Kivo 2.1.0 linux-x86_64": what the
// signature vouches for, so an older signed release cannot pass for a newer one.
std::string signedReleaseName(std::string_view version);

// A copy can look for updates only with both a release location and a signing key.
bool updatesConfigured(const UpdateSettings& settings);

std::string manifestAddress(std::string_view releaseLocation);
std::string expectedDownloadAddress(std::string_view releaseLocation, std::string_view version);

struct Release {
  std::string version;
  std::optional<Json> displayVersion;  // the manifest's value as it was, when present
  Json notes;                          // text or null
  std::string url;
  std::string signature;
  Json manifest;
};

// Throws std::runtime_error saying what the manifest lacks.
Release parseManifest(std::string_view text);

}  // namespace kivo::update
