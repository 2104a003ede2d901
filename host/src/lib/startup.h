// Start-up pieces shared by the window program and the stdio bridge, and the seams through which
// the preference and tray services join the start.
#pragma once

#include <functional>
#include <string>

#include "lib/host_state.h"
#include "platform/interface/shell.h"

namespace kivo {

inline constexpr const char* kApplicationId = "life.kivo.desktop";
inline constexpr const char* kBackgroundArgument = "--background";
inline constexpr const char* kVersionArgument = "--version";
inline constexpr const char* kHelpArgument = "--help";
inline constexpr const char* kCommandsArgument = "--commands";  // kivo-bridge only
inline constexpr const char* kHelpText = R"(Usage: kivo [--background] [--version] [--help]
Kivo: an offline personal journal drawn as a market chart.

  --background  started at sign-in: stay in the tray when the settings ask for it
  --version     print the version and exit
  --help        print this help and exit

A second start brings the running window forward.

Environment:
  TARVO_DATA_DIR    the data folder (default: $XDG_DATA_HOME/Tarvo, else ~/.local/share/Tarvo);
                    while set, autostart and the desktop launcher are left alone
  KIVO_SYNC_ORIGIN  the origin of your sync server, e.g. https://sync.example.org
)";

// Prints "Unable to start Kivo: reason" on the error stream; returns the exit status to use.
int reportStartupFailure(const std::string& reason);

// True when one of the arguments after the program's name is exactly `argument`.
bool hasArgument(int argc, char** argv, const char* argument);

// Prints "Kivo VERSION" on standard output; returns the exit status to use.
int reportVersion();

// Prints the name of every host command, one a line, on standard output; returns the exit status
// to use.
int reportCommandNames();

// Prints kHelpText on standard output; returns the exit status to use.
int reportHelp();

struct StartupPreferences {
  bool autoStart = false;
  bool tray = false;
};

// Until the preference and tray services exist: defaults, nothing to refresh, and no tray (the
// tolerated failure). Each may throw a StartupFailure-like std::exception, which ends the start.
struct StartupServices {
  std::function<StartupPreferences(HostState&)> readPreferences = [](HostState&) {
    return StartupPreferences{};
  };
  std::function<void(HostState&)> refreshAutostart = [](HostState&) {};
  std::function<bool(HostState&, platform::MainWindow&)> buildTray =
      [](HostState&, platform::MainWindow&) { return false; };
};

// An autostart into the tray: only then does the tray decide whether the window shows, so it is
// built before the window; any other start shows the window first.
bool mayStartHidden(bool backgroundArgument, const StartupPreferences& preferences);

// The window stays hidden only after an autostart into the tray that actually has a tray icon.
bool startsHidden(bool trayCreated, bool backgroundArgument, const StartupPreferences& preferences);

}  // namespace kivo
