/*
 * Small start-up helpers: exact argument lookup, the version, help and command-name reports with
 * their exit statuses, and the rules for whether an autostart stays hidden in the tray.
 */
#include "lib/startup.h"

#include <cstring>
#include <iostream>

#include "kivo_version.h"
#include "lib/commands.h"

namespace kivo {

int reportStartupFailure(const std::string& reason) {
  std::cerr << "Unable to start Kivo: " << reason << std::endl;
  return 1;
}

bool hasArgument(int argc, char** argv, const char* argument) {
  // The search starts at index 1 because index 0 is the program's name; matching is exact, so
  // "--background=1" does not count.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], argument) == 0) return true;
  return false;
}

int reportVersion() {
  std::cout << "Kivo " << kHostVersion << std::endl;
  return 0;
}

int reportCommandNames() {
  for (const auto& command : hostCommands()) std::cout << command.name << '\n';
  std::cout << std::flush;
  return 0;
}

int reportHelp() {
  std::cout << kHelpText << std::flush;
  return 0;
}

bool mayStartHidden(bool backgroundArgument, const StartupPreferences& preferences) {
  return backgroundArgument && preferences.autoStart && preferences.tray;
}

bool startsHidden(bool trayCreated, bool backgroundArgument,
                  const StartupPreferences& preferences) {
  // Example: background argument, autoStart and tray all true but no tray created gives false, so
  // the window shows.
  return trayCreated && mayStartHidden(backgroundArgument, preferences);
}

}  // namespace kivo
