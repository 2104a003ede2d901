#include "lib/all_commands.h"

#include <gtest/gtest.h>

#include "lib/background.h"

namespace kivo {
namespace {

// The binding both programs run at start-up, over contexts without a window or a desktop.
TEST(AllCommands, BindsEveryHostCommandAndPassesTheStartupCheck) {
  HostState state;
  BackgroundTasks tasks;
  CommandTable table([&tasks](std::function<void()> task) { tasks.run(std::move(task)); });
  HostContext host{state, [] { return nullptr; }, [](std::string_view, const Json&) {}};
  system::SystemContext systemContext{state, nullptr, [] { return std::filesystem::path(); }};
  update::UpdateContext updateContext{state.update, [] { return update::UpdateSettings{}; },
                                      [] { return std::filesystem::path(); },
                                      [](std::string_view, const Json&) {}, [] {}};
  EXPECT_NO_THROW(bindAllCommands(table, {host, systemContext, updateContext, {}}));
  EXPECT_TRUE(table.unboundCommands().empty());
}

}  // namespace
}  // namespace kivo
