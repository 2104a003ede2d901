/*
 * Builds the update settings from compiled-in values that environment variables can override, and
 * forms the manifest and download addresses under a release location. It also turns a manifest's
 * JSON text into a Release. parseManifest limits nesting depth while it parses and requires a text
 * version plus the url and signature of the current platform. It keeps the whole parsed manifest
 * so that it can be stored later.
 */
#include "portable_update/release.h"

#include <charconv>
#include <stdexcept>

#include "kivo_version.h"
#include "platform/interface/files.h"

#ifndef KIVO_RELEASE_LOCATION
#define KIVO_RELEASE_LOCATION ""
#endif
#ifndef KIVO_UPDATE_PUBLIC_KEY
#define KIVO_UPDATE_PUBLIC_KEY ""
#endif

namespace kivo::update {
namespace {

// Each object or array that opens raises the depth, so a 65th nested level fails during parsing
// rather than after it.
constexpr int kManifestDepthLimit = 64;
// 86400 seconds is one day, the longest deadline the environment may set.
constexpr unsigned long kLongestDeadlineSeconds = 86400;

// Drops every trailing slash, so the paths appended later begin with exactly one; a location
// ending in "//" loses both.
std::string withoutTrailingSlash(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// A variable that is set but empty counts as unset, so the built-in value applies.
std::string setting(const char* variable, const char* builtIn) {
  auto value = platform::environmentValue(variable);
  return value && !value->empty() ? *value : std::string(builtIn);
}

// Uses the same empty-means-unset rule. Otherwise the whole value must be decimal digits from 1 to
// 86400: "90" gives 90 seconds, while "90s", "0", "-5" and an overflowing number all throw.
std::chrono::seconds deadlineSetting(const char* variable, std::chrono::seconds builtIn) {
  auto value = platform::environmentValue(variable);
  if (!value || value->empty()) return builtIn;
  unsigned long seconds = 0;
  const char* end = value->data() + value->size();
  auto [stop, error] = std::from_chars(value->data(), end, seconds);
  if (error != std::errc() || stop != end || seconds < 1 || seconds > kLongestDeadlineSeconds)
    throw std::runtime_error(std::string(variable) +
                             " must be a whole number of seconds from 1 to " +
                             std::to_string(kLongestDeadlineSeconds));
  return std::chrono::seconds(seconds);
}

// Returns the field itself so that callers choose the type; a missing key and a non-text value
// give the same error.
const Json& requireString(const Json& object, const char* key, const char* where) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    throw std::runtime_error(std::string(where) + " has no text field \"" + key + "\"");
  return *found;
}

}  // namespace

UpdateSettings updateSettings() {
  UpdateSettings settings;
  settings.releaseLocation =
      withoutTrailingSlash(setting("KIVO_RELEASE_LOCATION", KIVO_RELEASE_LOCATION));
  settings.publicKey = setting("KIVO_UPDATE_PUBLIC_KEY", KIVO_UPDATE_PUBLIC_KEY);
  settings.currentVersion = kHostVersion;
  // The CA override comes only from the environment, and an empty value leaves it unset.
  if (auto ca = platform::environmentValue("KIVO_UPDATE_TEST_CA"); ca && !ca->empty())
    settings.certificateAuthority = *ca;
  // Each deadline falls back to the struct's default of 30 s or 600 s, and a malformed value
  // throws, so updateSettings itself can throw.
  settings.manifestDeadline =
      deadlineSetting("KIVO_UPDATE_MANIFEST_DEADLINE", settings.manifestDeadline);
  settings.downloadDeadline =
      deadlineSetting("KIVO_UPDATE_DOWNLOAD_DEADLINE", settings.downloadDeadline);
  return settings;
}

std::string signedReleaseName(std::string_view version) {
  return "Kivo " + std::string(version) + " " + kPlatformKey;
}

std::string manifestAddress(std::string_view releaseLocation) {
  return std::string(releaseLocation) + "/releases/latest/download/latest.json";
}

// For version 2.1.0 this is LOCATION/releases/download/v2.1.0/Kivo_2.1.0_x86_64;
// checkPortableUpdate refuses a manifest url that differs from it.
std::string expectedDownloadAddress(std::string_view releaseLocation, std::string_view version) {
  return std::string(releaseLocation) + "/releases/download/v" + std::string(version) + "/Kivo_" +
         std::string(version) + "_x86_64";
}

Release parseManifest(std::string_view text) {
  Json manifest;
  int depth = 0;
  try {
    // The callback only counts depth, and returning true keeps every value. Its runtime_error is
    // not a Json::exception, so it passes the catch below unchanged.
    manifest = Json::parse(text, [&depth](int, Json::parse_event_t event, const Json&) {
      if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
        if (++depth > kManifestDepthLimit)
          throw std::runtime_error("the manifest is nested too deeply");
      if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end)
        --depth;
      return true;
    });
  } catch (const Json::exception& error) {
    throw std::runtime_error(std::string("the manifest is not JSON: ") + error.what());
  }
  if (!manifest.is_object()) throw std::runtime_error("the manifest is not a JSON object");
  Release release;
  release.version = requireString(manifest, "version", "the manifest").get<std::string>();
  // Kept in whatever JSON type it has; the code that shows it decides whether it is usable.
  if (auto display = manifest.find("display_version"); display != manifest.end())
    release.displayVersion = *display;
  auto notes = manifest.find("notes");
  // A notes field that is not text becomes null.
  release.notes = notes != manifest.end() && notes->is_string() ? *notes : Json(nullptr);
  auto platforms = manifest.find("platforms");
  // The platform entry must exist and be an object, and its url and signature must be text.
  if (platforms == manifest.end() || !platforms->is_object() ||
      !platforms->contains(kPlatformKey) || !(*platforms)[kPlatformKey].is_object())
    throw std::runtime_error(std::string("the manifest has no \"") + kPlatformKey + "\" platform");
  const Json& entry = (*platforms)[kPlatformKey];
  release.url = requireString(entry, "url", "the platform entry").get<std::string>();
  release.signature = requireString(entry, "signature", "the platform entry").get<std::string>();
  // Moved in last, after the fields above have been read through `entry`, which refers into it.
  release.manifest = std::move(manifest);
  return release;
}

// Only emptiness is checked here; the https prefix and the key format are checked when an update
// is prepared.
bool updatesConfigured(const UpdateSettings& settings) {
  return !settings.releaseLocation.empty() && !settings.publicKey.empty();
}

}  // namespace kivo::update
