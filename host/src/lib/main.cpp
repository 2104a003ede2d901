// kivo: the desktop host. Start-up runs in a fixed order; any failure before the window is shown
// ends the process with "Unable to start Kivo" and the reason.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

#include "lib/all_commands.h"
#include "lib/background.h"
#include "lib/embedded_ui.h"
#include "lib/host_commands.h"
#include "lib/startup.h"
#include "lib/window_config.h"
#include "platform/interface/desktop.h"
#include "platform/interface/file_dialogs.h"
#include "platform/interface/files.h"
#include "platform/interface/memory.h"
#include "platform/interface/shell.h"
#include "platform/interface/tray.h"
#include "portable_update/interrupted_swap.h"
#include "portable_update/update_service.h"
#include "profile/profile_folder.h"
#include "system/preferences.h"
#include "system/secret_protection.h"
#include "system/system_commands.h"
#include "system/tray_menu.h"

#ifndef KIVO_SYNC_ORIGIN
#define KIVO_SYNC_ORIGIN ""
#endif

namespace kivo {
namespace {

// Un-minimise, show, focus: each step on its own, failures ignored.
void bringForward(platform::MainWindow& window) {
  for (auto step : {&platform::MainWindow::unminimize, &platform::MainWindow::show,
                    &platform::MainWindow::focus}) {
    try {
      (window.*step)();
    } catch (const std::exception&) {
    }
  }
}

void showWindow(platform::MainWindow& window) {
  window.show();
  window.focus();
}

// Start-up is over: what it unpacked and freed is handed back rather than kept at idle.
void releaseStartupMemory() {
  embedded::releasePackedPages();
  platform::releaseFreedMemory();
}

// A page that never draws a chart (no graph yet) still gets what waits for the first chart.
constexpr unsigned kFirstScreenPatienceMs = 3000;
// The start's tail (fonts the chart asked for, the page's last start-up commands) frees what it
// used within this long after the first chart; that goes back to the system too.
constexpr unsigned kStartTailMs = 1000;

// Work the first screen does not wait for, run once: when the page reports its first chart, or
// kFirstScreenPatienceMs after the window is up. Start-up memory goes back to the system then.
class AfterFirstScreen {
 public:
  void add(std::function<void()> task) { tasks_.push_back(std::move(task)); }

  // The window is up: the tasks run at the latest after kFirstScreenPatienceMs.
  void windowUp(platform::Shell& shell) {
    shell_ = &shell;
    shell.runOnMainAfter(kFirstScreenPatienceMs, [this] { run(); });
  }

  void firstChartDrawn() {
    run();
    releaseStartupMemory();
    if (shell_) shell_->runOnMainAfter(kStartTailMs, releaseStartupMemory);
  }

 private:
  void run() {
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& task : tasks) task();
  }

  std::vector<std::function<void()>> tasks_;
  platform::Shell* shell_ = nullptr;
};

// Large buffers are kept for reuse from the page's first command on, before any journal text
// arrives: the interface's files, unpacked and served before that, then leave no holes in the heap.
void keepLargeBuffersFromNowOn() {
  static std::once_flag once;
  std::call_once(once, platform::keepLargeBuffersForReuse);
}

std::optional<platform::PageFile> pageFile(std::string_view path) {
  auto file = embedded::findFile(path);
  if (!file) return std::nullopt;
  return platform::PageFile{std::move(file->bytes), std::move(file->mediaType)};
}

platform::ShellConfig windowConfig(HostState& state, const CommandTable& table,
                                   HostContext& context, AfterFirstScreen& afterFirstScreen) {
  platform::ShellConfig config;
  config.title = kWindowTitle;
  config.width = kWindowWidth;
  config.height = kWindowHeight;
  config.minWidth = kWindowMinWidth;
  config.minHeight = kWindowMinHeight;
  config.webDataFolder = state.profile->dataFolder / kWebDataFolderName;
  config.document = kDocument;
  std::string sync =
      syncOrigin(platform::environmentValue("KIVO_SYNC_ORIGIN").value_or(KIVO_SYNC_ORIGIN));
  config.contentSecurityPolicy = contentSecurityPolicy(sync);
  config.hostValues =
      Json{{"syncOrigin", sync},
           {"updatesConfigured", update::updatesConfigured(update::updateSettings())}};
  config.pageFile = pageFile;
  config.onCommand = [&table, &afterFirstScreen](std::string_view name, Json args, auto reply) {
    keepLargeBuffersFromNowOn();
    if (name == "ui_ready" || name == "first_chart") g_debug("%s", std::string(name).c_str());
    if (name == "first_chart") afterFirstScreen.firstChartDrawn();
    table.dispatch(name, std::move(args),
                   [reply](Outcome outcome) { reply(outcome.ok, std::move(outcome.value)); });
  };
  config.onCloseRequest = [&state, &context] {
    return closeMayProceed(state.window, context.emit);
  };
  // No page to ask until the reloaded one says it is ready: a close then goes on at once.
  config.onPageLost = [&state] { state.window.interfaceReady = false; };
  config.automation = platform::environmentValue("KIVO_AUTOMATION") == "1";
  return config;
}

// Preferences, the autostart refresh and the tray, which lives as long as `tray`.
StartupServices systemServices(std::unique_ptr<platform::Tray>& tray) {
  StartupServices services;
  services.readPreferences = [](HostState& state) {
    auto preferences = system::readPreferences(state.profile->dataFolder);
    return StartupPreferences{preferences.autoStart, preferences.tray};
  };
  services.refreshAutostart = [](HostState&) {
    platform::writeAutostartEntry(platform::runningExecutable());
  };
  services.buildTray = [&tray](HostState& state, platform::MainWindow& window) {
    auto icon = embedded::findFile("assets/icon.png");
    if (!icon) throw std::runtime_error("the application icon is missing");
    tray = platform::createTray(system::trayConfig(
        std::move(icon->bytes), [&window] { bringForward(window); }, [&window] { window.close(); },
        state.language));
    return tray != nullptr;
  };
  return services;
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
  using namespace kivo;
  if (hasArgument(argc, argv, kHelpArgument)) return reportHelp();
  if (hasArgument(argc, argv, kVersionArgument)) return reportVersion();
  HostState state;
  std::unique_ptr<platform::Shell> shell;
  std::unique_ptr<platform::SingleInstance> guard;
  try {
    guard = platform::SingleInstance::claim(kApplicationId, {argv, argv + argc}, [&shell] {
      if (shell) bringForward(*shell);
    });
  } catch (const std::exception& failure) {
    return reportStartupFailure(failure.what());
  }
  if (!guard) return 0;  // the running process brings its window forward
  update::finishInterruptedSwaps(platform::runningExecutable);

  BackgroundTasks tasks;
  CommandTable table([&tasks](std::function<void()> task) { tasks.run(std::move(task)); });
  HostContext context{state, [&shell]() -> platform::MainWindow* { return shell.get(); },
                      [&shell](std::string_view event, const Json& payload) {
                        if (shell) shell->emit(event, payload);
                      }};
  auto dialogs = platform::systemFileDialogs();
  system::SystemContext systemContext{state, dialogs.get(), platform::runningExecutable};
  // After an install the window closes without asking the page (it has flushed already), on the
  // main loop, so the program ends the way a normal close ends it.
  update::UpdateContext updateContext{state.update, update::updateSettings,
                                      platform::runningExecutable, context.emit, [&state, &shell] {
                                        state.window.closeAllowed = true;
                                        if (shell) shell->close();
                                      }};
  bindAllCommands(table, {context, systemContext, updateContext, system::systemKeyStores()});
  std::unique_ptr<platform::Tray> tray;
  context.languageChanged = [&tray](Language language) {
    if (tray) system::relabelTray(*tray, language);
  };
  StartupServices services = systemServices(tray);

  AfterFirstScreen afterFirstScreen;
  try {
    state.profile = profile::openProfile();
    platform::Shell::initialize(argc, argv);
    shell = platform::Shell::create(windowConfig(state, table, context, afterFirstScreen));
    StartupPreferences preferences = services.readPreferences(state);
    if (!state.profile->environmentOverride && preferences.autoStart)
      services.refreshAutostart(state);
    bool background = hasArgument(argc, argv, kBackgroundArgument);
    if (mayStartHidden(background, preferences)) {
      if (!startsHidden(services.buildTray(state, *shell), background, preferences))
        showWindow(*shell);
    } else {
      showWindow(*shell);
      // The tray changes nothing on screen: the first chart does not wait for it.
      afterFirstScreen.add([&services, &state, &shell] {
        try {
          services.buildTray(state, *shell);
        } catch (const std::exception& failure) {
          g_warning("no tray icon: %s", failure.what());
        }
      });
    }
  } catch (const std::exception& failure) {
    return reportStartupFailure(failure.what());
  }
  afterFirstScreen.windowUp(*shell);
  shell->run();
  // The window is gone, so the process ends now: async commands still running on their threads
  // must not see the state they use torn down. The system releases the profile lock.
  std::fflush(nullptr);
  std::_Exit(0);
}
