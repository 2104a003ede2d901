// Binds the preference, export, import and backups commands to the command table.
#pragma once

#include <filesystem>
#include <functional>

#include "lib/commands.h"
#include "lib/host_state.h"
#include "platform/interface/file_dialogs.h"

namespace kivo::system {

struct SystemContext {
  HostState& state;                                   // its profile is read at each call
  platform::FileDialogs* dialogs;                     // nullptr without a window
  std::function<std::filesystem::path()> executable;  // the running program
};

void bindSystemCommands(CommandTable& table, SystemContext& context);

}  // namespace kivo::system
