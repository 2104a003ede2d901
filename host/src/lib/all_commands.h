// Binds every host command, the same way in the window program and in the stdio bridge.
#pragma once

#include "lib/commands.h"
#include "lib/host_commands.h"
#include "portable_update/update_service.h"
#include "system/secret_protection.h"
#include "system/system_commands.h"

namespace kivo {

struct CommandContexts {
  HostContext& host;
  system::SystemContext& system;
  update::UpdateContext& update;
  system::KeyStores secrets;
};

// Binds all commands of hostCommands(), then checks that none was left out: throws
// std::logic_error naming the unbound ones.
void bindAllCommands(CommandTable& table, CommandContexts contexts);

}  // namespace kivo
