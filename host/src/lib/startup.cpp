#include "lib/startup.h"

#include <cstring>
#include <iostream>

namespace kivo {

int reportStartupFailure(const std::string& reason) {
  std::cerr << "Unable to start Kivo: " << reason << std::endl;
  return 1;
}

bool hasBackgroundArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], kBackgroundArgument) == 0) return true;
  return false;
}

bool startsHidden(bool trayCreated, bool backgroundArgument,
                  const StartupPreferences& preferences) {
  return trayCreated && backgroundArgument && preferences.autoStart && preferences.tray;
}

}  // namespace kivo
