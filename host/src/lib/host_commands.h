// The host's own commands: ui_ready, window_action and profile_io; and the close protocol.
#pragma once

#include <functional>
#include <string_view>

#include "json.h"
#include "lib/commands.h"
#include "lib/host_state.h"
#include "platform/interface/shell.h"

namespace kivo {

inline constexpr const char* kCloseRequestEvent = "native-close-request";

using EmitEvent = std::function<void(std::string_view event, const Json& payload)>;

struct HostContext {
  HostState& state;
  std::function<platform::MainWindow*()> mainWindow;  // nullptr when there is no window
  EmitEvent emit;
  std::function<void(Language)> languageChanged = [](Language) {};  // on the main thread
};

void bindHostCommands(CommandTable& table, HostContext& context);

// "ru" or "en"; anything else throws std::runtime_error.
Language languageNamed(const std::string& name);

// Decides a close of the main window: true lets it proceed; false cancels it after asking the
// interface to flush and close by itself.
bool closeMayProceed(WindowFlags& flags, const EmitEvent& emit);

}  // namespace kivo
