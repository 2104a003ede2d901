// The host's own preferences in "preferences.json" of the data folder, and the two commands that
// read and change them together with the autostart entry and the desktop shortcut.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "profile/profile_state.h"

namespace kivo::system {

inline constexpr const char* kPreferencesFile = "preferences.json";
inline constexpr const char* kDamagedPreferences = "Повреждены настройки приложения";
inline constexpr const char* kInvalidSetting = "Некорректная настройка";
inline constexpr const char* kNoShortcut = "Ярлык недоступен на этой платформе";

struct Preferences {
  bool initialized = false;
  bool autoStart = false;
  bool tray = false;
  bool autoUpdates = false;
  std::optional<std::string> shortcutTarget;
};

// Only the known keys with values of their type survive; anything else reads as the default.
// Text that is not JSON throws std::runtime_error "Повреждены настройки приложения: ...".
Preferences parsePreferences(std::string_view text);

// The stored form: the known keys, two-space indentation.
std::string serializePreferences(const Preferences& preferences);

// The defaults when the file is missing; throws std::runtime_error otherwise.
Preferences readPreferences(const std::filesystem::path& dataFolder);

// What the preference commands need besides the data folder.
struct PreferenceContext {
  profile::ProfileState& profile;
  std::function<std::filesystem::path()> executable;  // the running program
};

// The answer of `preferences`: the stored keys plus facts about this installation.
Json preferencesAnswer(PreferenceContext& context);

// `configure`: validates `data`, updates the shortcut and the autostart entry, writes the file
// and answers as `preferences` would. Nothing is written when a value has the wrong type.
Json configure(PreferenceContext& context, const Json& data);

}  // namespace kivo::system
