// The XDG desktop: an autostart entry and a launcher on the desktop, both desktop entry files, and
// GIO's default handlers for opening folders.
#include "platform/interface/desktop.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/interface/files.h"

namespace kivo::platform {
namespace fs = std::filesystem;
namespace {

constexpr const char* kAutostartFileName = "life.kivo.desktop.desktop";  // the application id
constexpr const char* kShortcutFileName = "TARVO.desktop";

fs::path homeFolder() {
  auto home = environmentValue("HOME");
  if (!home || home->empty()) throw Failure("HOME is not set");
  return *home;
}

fs::path autostartEntryPath() { return userConfigFolder() / "autostart" / kAutostartFileName; }

// One argument of an Exec line: quoted, with the characters the quoting reserves escaped, and "%"
// doubled so it is not read as a field code.
std::string execArgument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + '"';
}

// A string value of a desktop entry: backslashes and control characters escaped.
std::string entryValue(std::string_view text) {
  std::string value;
  for (char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

std::string desktopEntry(const fs::path& executable, std::string_view extraLines,
                         std::string_view arguments) {
  return "[Desktop Entry]\nType=Application\nName=Kivo\nComment=Offline life journal\nExec=" +
         entryValue(execArgument(executable.native()) + std::string(arguments)) +
         "\nTerminal=false\n" + std::string(extraLines);
}

void createFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw std::system_error(error);
}

// The value of XDG_DESKTOP_DIR in user-dirs.dirs: "$HOME/..." or an absolute path, in quotes.
std::optional<fs::path> configuredDesktop(const fs::path& home) {
  std::ifstream dirs(userConfigFolder() / "user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    if (!line.starts_with(kKey)) continue;
    std::string value;
    for (size_t i = kKey.size(); i < line.size() && line[i] != '"'; ++i)
      value += line[i] == '\\' && i + 1 < line.size() ? line[++i] : line[i];
    if (value.starts_with("$HOME")) return home / fs::path(value.substr(5)).relative_path();
    if (value.starts_with('/')) return fs::path(value);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

fs::path userConfigFolder() {
  if (auto xdg = environmentValue("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return *xdg;
  return homeFolder() / ".config";
}

fs::path runningExecutable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) throw Failure(error.message());
  return path;
}

void writeAutostartEntry(const fs::path& executable) {
  fs::path entry = autostartEntryPath();
  createFolders(entry.parent_path());
  replaceFileDurably(entry,
                     desktopEntry(executable, "X-GNOME-Autostart-enabled=true\n", " --background"));
}

void removeAutostartEntry() {
  if (::unlink(autostartEntryPath().c_str()) != 0 && errno != ENOENT)
    throw std::system_error(errno, std::generic_category());
}

std::optional<fs::path> desktopShortcutPath() {
  auto home = environmentValue("HOME");
  if (!home || home->empty()) return std::nullopt;
  fs::path desktop = configuredDesktop(*home).value_or(fs::path(*home) / "Desktop");
  std::error_code error;
  if (!fs::is_directory(desktop, error)) return std::nullopt;
  return desktop / kShortcutFileName;
}

void writeDesktopShortcut(const fs::path& shortcut, const fs::path& executable) {
  replaceFileDurably(shortcut, desktopEntry(executable, "", ""));
  // File managers start only launchers that are marked executable.
  if (::chmod(shortcut.c_str(), 0755) != 0) throw std::system_error(errno, std::generic_category());
}

void openWithDefaultHandler(const fs::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (opened) return;
  std::string text = error ? error->message : "no default handler";
  if (error) g_error_free(error);
  throw Failure(text);
}

}  // namespace kivo::platform
