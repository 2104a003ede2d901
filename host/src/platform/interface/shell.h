// The web-view window shell: one frameless window showing the embedded interface, its command
// bridge and events, and the single-instance guard. Each backend implements these.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace kivo::platform {

// Window operations; failures throw std::exception with the shell's text.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void toggleMaximize() = 0;
  virtual void close() = 0;  // asks to close; the close request handler still decides
};

struct PageFile {
  std::string bytes;
  std::string mediaType;
};

struct ShellConfig {
  std::string title;
  int width = 0, height = 0, minWidth = 0, minHeight = 0;
  std::filesystem::path webDataFolder;
  std::string document;               // path of the first page among the interface files
  std::string contentSecurityPolicy;  // sent with every interface file
  Json hostValues = Json::object();   // fixed values the page reads on its host object
  std::function<std::optional<PageFile>(std::string_view path)> pageFile;
  // A command from the page; `reply(ok, value)` may be called later and from any thread.
  std::function<void(std::string_view name, Json args,
                     std::function<void(bool ok, Json value)> reply)>
      onCommand;
  std::function<bool()> onCloseRequest;  // true lets the close go on
  // The page's web process ended; the shell reloads the page unless it ended too often.
  std::function<void()> onPageLost;
  bool automation = false;  // allow a WebDriver session to drive the window
};

class Shell : public MainWindow {
 public:
  // Connects to the display. Throws std::runtime_error when there is none.
  static void initialize(int& argc, char**& argv);
  // Creates the window hidden, with the page loading. Throws std::runtime_error.
  static std::unique_ptr<Shell> create(ShellConfig config);

  // Delivers an event to every listener in the page.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Runs `task` on the event-loop thread.
  virtual void runOnMain(std::function<void()> task) = 0;
  // Runs `task` once on the event-loop thread after `delayMs` milliseconds.
  virtual void runOnMainAfter(unsigned delayMs, std::function<void()> task) = 0;
  // Runs the event loop until the window is gone.
  virtual void run() = 0;
};

// Held for the life of the first process of the user. claim() returns nullptr when another process
// already holds `key`: this process's arguments and working folder were handed over and it should
// end.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  static std::unique_ptr<SingleInstance> claim(std::string_view key,
                                               const std::vector<std::string>& arguments,
                                               std::function<void()> onSecondLaunch);
};

}  // namespace kivo::platform
