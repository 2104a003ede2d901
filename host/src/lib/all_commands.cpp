/*
 * Binds the host, system, update and secret commands into one table, then fails unless every host
 * command received a handler.
 */
#include "lib/all_commands.h"

namespace kivo {

void bindAllCommands(CommandTable& table, CommandContexts contexts) {
  bindHostCommands(table, contexts.host);
  system::bindSystemCommands(table, contexts.system);
  update::bindUpdateCommands(table, contexts.update);
  system::bindSecretCommands(table, std::move(contexts.secrets));
  table.requireAllBound();
}

}  // namespace kivo
