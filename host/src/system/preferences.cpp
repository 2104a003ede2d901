/*
 * Reads, changes and reports the preferences file in the data folder. preferencesAnswer and
 * configure both run under the storage lock and read the file afresh each time. configure merges
 * the allowed flags from the request and updates the desktop shortcut and autostart entry unless
 * the data folder came from the environment. It then writes the file atomically and answers the
 * merged state together with facts about the program and the shortcut. If the write fails, the
 * autostart entry is put back to the old flag.
 */
#include "system/preferences.h"

#include <system_error>
#include <utility>

#include "platform/interface/desktop.h"
#include "platform/interface/files.h"
#include "portable_update/installation.h"
#include "profile/file_service.h"
#include "profile/text.h"

namespace kivo::system {
namespace fs = std::filesystem;
namespace {

// All four flags are read and stored; "initialized" is missing from kSettableFlags, so configure
// sets it itself instead of taking it from the request.
constexpr std::pair<const char*, bool Preferences::*> kFlags[] = {
    {"initialized", &Preferences::initialized},
    {"autoStart", &Preferences::autoStart},
    {"tray", &Preferences::tray},
    {"autoUpdates", &Preferences::autoUpdates},
};

// The flags `configure` accepts, in the order they are checked.
constexpr std::pair<const char*, bool Preferences::*> kSettableFlags[] = {
    {"autoStart", &Preferences::autoStart},
    {"tray", &Preferences::tray},
    {"autoUpdates", &Preferences::autoUpdates},
};

std::string pathText(const fs::path& path) {
  // Native paths may hold non-UTF-8 bytes; replacing them keeps the JSON strings valid.
  return profile::withReplacementCharacters(path.native());
}

Json toJson(const Preferences& preferences) {
  Json object = Json::object();
  for (auto [key, flag] : kFlags) object[key] = preferences.*flag;
  if (preferences.shortcutTarget) object["shortcutTarget"] = *preferences.shortcutTarget;
  return object;
}

// Runs `work` under the storage lock. Failures come out as plain message strings.
template <class Work>
auto underStorageLock(profile::ProfileState& profile, Work&& work) -> std::invoke_result_t<Work> {
  try {
    // A HostError becomes a runtime_error with the same text; other exceptions pass through
    // unchanged.
    return profile.storage.hold(std::forward<Work>(work));
  } catch (const profile::HostError& failure) {
    throw std::runtime_error(failure.what());
  }
}

void applyAutostart(PreferenceContext& context, bool enabled) {
  if (enabled)
    platform::writeAutostartEntry(context.executable());
  else
    platform::removeAutostartEntry();
}

// Creates or refreshes the desktop shortcut; answers the target it now points to.
std::string makeShortcut(PreferenceContext& context) {
  auto shortcut = platform::desktopShortcutPath();
  // Without a shortcut location the request fails here, before autostart or the preferences file
  // are touched.
  if (!shortcut) throw std::runtime_error(kNoShortcut);
  fs::path executable = context.executable();
  platform::writeDesktopShortcut(*shortcut, executable);
  return pathText(executable);
}

bool asksForShortcut(const Json& data) {
  auto found = data.find("shortcut");
  // Only a literal true asks; a missing, false or non-boolean "shortcut" leaves the stored target
  // as it was.
  return found != data.end() && found->is_boolean() && found->get<bool>();
}

Preferences withSettings(Preferences preferences, const Json& data) {
  for (auto [key, flag] : kSettableFlags) {
    auto found = data.find(key);
    if (found == data.end()) continue;
    // One non-boolean value refuses the whole request; flags applied before it only changed this
    // local copy.
    if (!found->is_boolean()) throw std::runtime_error(kInvalidSetting);
    preferences.*flag = found->get<bool>();
  }
  preferences.initialized = true;
  // Tray requires autostart: old {autoStart:true, tray:true} plus request {autoStart:false} stores
  // tray false, and a later {autoStart:true} keeps it false.
  preferences.tray = preferences.autoStart && preferences.tray;
  return preferences;
}

Json answerFor(PreferenceContext& context, const Preferences& preferences) {
  Json answer = toJson(preferences);
  fs::path program = context.executable();
  std::string executable = pathText(program);
  auto shortcut = platform::desktopShortcutPath();
  std::error_code ignored;
  // Errors are ignored, so an unreadable shortcut location counts as no shortcut.
  bool exists = shortcut && fs::exists(*shortcut, ignored);
  answer["desktopShortcutExists"] = exists;
  // An empty shortcutTarget, or a program that has moved since the shortcut was made, gives false
  // even when the shortcut exists.
  answer["desktopShortcutMatches"] = exists && preferences.shortcutTarget == executable;
  answer["platform"] = "linux";
  // Set for a copy the system installed: the interface then offers no self-update.
  answer["portable"] = !update::updatesItself(program);
  answer["dataPath"] = pathText(context.profile.dataFolder);
  answer["executable"] = executable;
  return answer;
}

}  // namespace

Preferences parsePreferences(std::string_view text) {
  Json value;
  try {
    value = parseJson(text);
  } catch (const std::exception& error) {  // not JSON, or nested too deep
    throw std::runtime_error(std::string(kDamagedPreferences) + ": " + error.what());
  }
  Preferences preferences;
  // Valid JSON that is not an object, and keys of the wrong type, fall back to defaults instead of
  // failing.
  if (!value.is_object()) return preferences;
  for (auto [key, flag] : kFlags) {
    auto found = value.find(key);
    if (found != value.end() && found->is_boolean()) preferences.*flag = found->get<bool>();
  }
  if (auto found = value.find("shortcutTarget"); found != value.end() && found->is_string())
    preferences.shortcutTarget = found->get<std::string>();
  return preferences;
}

std::string serializePreferences(const Preferences& preferences) {
  // Two-space indent; invalid UTF-8 in the shortcut target is replaced rather than making dump
  // throw.
  return toJson(preferences).dump(2, ' ', false, Json::error_handler_t::replace);
}

Preferences readPreferences(const fs::path& dataFolder) {
  std::string text;
  try {
    text = platform::readWholeFile(dataFolder / kPreferencesFile);
  } catch (const std::system_error& failure) {
    // A missing file means defaults; any other read error is refused.
    if (failure.code() == std::errc::no_such_file_or_directory) return {};
    throw std::runtime_error(failure.code().message());
  }
  return parsePreferences(text);
}

Json preferencesAnswer(PreferenceContext& context) {
  return underStorageLock(context.profile, [&] {
    return answerFor(context, readPreferences(context.profile.dataFolder));
  });
}

Json configure(PreferenceContext& context, const Json& data) {
  return underStorageLock(context.profile, [&] {
    Preferences old = readPreferences(context.profile.dataFolder);
    Preferences next = withSettings(old, data);
    // With the data folder taken from the environment, the shortcut and autostart entry are never
    // changed, though the flags are still stored.
    bool touchesDesktop = !context.profile.environmentOverride;
    if (touchesDesktop) {
      // The shortcut is written before the file, so if the write below fails the shortcut stays
      // while the file keeps the old target.
      if (asksForShortcut(data)) next.shortcutTarget = makeShortcut(context);
      applyAutostart(context, next.autoStart);
    }
    try {
      profile::writeAtomically(context.profile.dataFolder / kPreferencesFile,
                               serializePreferences(next));
    } catch (const std::exception&) {
      // Put the entry back as the preferences on disk still describe it.
      if (touchesDesktop) try {
          // Reverting is best effort: its own failure is swallowed so that the write's error is
          // the one rethrown.
          applyAutostart(context, old.autoStart);
        } catch (const std::exception&) {
        }
      throw;
    }
    // The answer is built from the merged preferences, not from a second read of the file.
    return answerFor(context, next);
  });
}

}  // namespace kivo::system
