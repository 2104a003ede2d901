// kivo-bridge: the host's command table on standard input and output, without a window.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "lib/all_commands.h"
#include "lib/background.h"
#include "lib/startup.h"
#include "lib/stdio_bridge.h"
#include "platform/interface/desktop.h"
#include "platform/interface/memory.h"
#include "portable_update/interrupted_swap.h"
#include "portable_update/update_service.h"
#include "profile/profile_folder.h"
#include "system/secret_protection.h"
#include "system/system_commands.h"

int main(int argc, char** argv) {
  using namespace kivo;
  if (hasArgument(argc, argv, kVersionArgument)) return reportVersion();
  if (hasArgument(argc, argv, kCommandsArgument)) return reportCommandNames();
  platform::keepLargeBuffersForReuse();
  std::ios::sync_with_stdio(false);
  // Tied, every read of a request would flush std::cout from this thread, outside the writer's
  // lock, while a background thread writes an answer: lines came out twice.
  std::cin.tie(nullptr);
  HostState state;
  try {
    state.profile = profile::openProfile();
  } catch (const profile::StartupFailure& failure) {
    return reportStartupFailure(failure.what());
  }
  update::finishInterruptedSwaps(platform::runningExecutable);
  BackgroundTasks tasks;
  LineWriter writer(std::cout);
  CommandTable table([&tasks](std::function<void()> task) { tasks.run(std::move(task)); });
  HostContext context{
      state, [] { return nullptr; },
      [&writer](std::string_view event, const Json& payload) { writer.event(event, payload); }};
  system::SystemContext systemContext{state, nullptr, platform::runningExecutable};
  // Without a window the bridge ends at once after an install; its profile lock goes with it.
  update::UpdateContext updateContext{state.update, update::updateSettings,
                                      platform::runningExecutable, context.emit, [] {
                                        std::fflush(nullptr);
                                        std::_Exit(0);
                                      }};
  bindAllCommands(table, {context, systemContext, updateContext, system::systemKeyStores()});
  serveLines(std::cin, writer, table);
  tasks.waitUntilIdle();
  return 0;
}
