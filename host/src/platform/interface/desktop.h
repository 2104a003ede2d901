// Per-user desktop integration: the running executable, the autostart entry, the desktop shortcut
// and handing a folder to the file manager. Each backend implements these.
#pragma once

#include <filesystem>
#include <optional>

namespace kivo::platform {

// The full path of the running program. Throws Failure with the system's text.
std::filesystem::path runningExecutable();

// The user's configuration folder ($XDG_CONFIG_HOME when absolute, else ~/.config).
std::filesystem::path userConfigFolder();

// Makes the program start at sign-in with "--background"; rewrites an existing entry.
// Throws Failure or std::system_error with the system's text.
void writeAutostartEntry(const std::filesystem::path& executable);

// Removes the autostart entry; a missing entry counts as success.
void removeAutostartEntry();

// Where the desktop shortcut lives, or nothing when the desktop folder cannot be determined.
std::optional<std::filesystem::path> desktopShortcutPath();

// Creates or replaces the shortcut at `shortcut` that starts `executable`.
void writeDesktopShortcut(const std::filesystem::path& shortcut,
                          const std::filesystem::path& executable);

// Opens `folder` with the system's default handler. Throws Failure with the refusal's text.
void openWithDefaultHandler(const std::filesystem::path& folder);

}  // namespace kivo::platform
