#include "lib/host_commands.h"

#include <stdexcept>

#include "profile/file_service.h"

namespace kivo {
namespace {

// Moves the text out: the data of a write can be tens of megabytes.
std::optional<std::string> takeOptionalString(Json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || found->is_null()) return std::nullopt;
  return std::move(found->get_ref<std::string&>());
}

Json runWindowAction(HostContext& context, const std::string& action) {
  platform::MainWindow* window = context.mainWindow();
  if (!window) throw std::runtime_error("Окно недоступно");
  if (action == "minimize") {
    window->minimize();
  } else if (action == "maximize") {
    window->toggleMaximize();
  } else if (action == "close") {
    context.state.window.closeAllowed = true;
    window->close();
  } else {
    throw std::runtime_error("Неизвестное действие окна");
  }
  return nullptr;
}

}  // namespace

Language languageNamed(const std::string& name) {
  if (name == "ru") return Language::Russian;
  if (name == "en") return Language::English;
  throw std::runtime_error("Неизвестный язык интерфейса");
}

void bindHostCommands(CommandTable& table, HostContext& context) {
  // The page says its language at every load, so a change of language, which reloads it, is told
  // too.
  table.bind("ui_ready", [&context](const Json& args) -> Json {
    auto named = args.find("language");
    if (named != args.end() && !named->is_null()) {
      Language language = languageNamed(named->get<std::string>());
      context.state.language = language;
      context.languageChanged(language);
    }
    context.state.window.interfaceReady = true;
    return nullptr;
  });
  // The page has painted its first chart: start-up is over (main lets its memory go).
  table.bind("first_chart", [](const Json&) -> Json { return nullptr; });
  table.bind("window_action", [&context](const Json& args) {
    return runWindowAction(context, args.at("action").get<std::string>());
  });
  table.bind("profile_io", [&context](Json args) {
    profile::ProfileRequest request{
        args.at("op").get<std::string>(), args.at("file").get<std::string>(),
        takeOptionalString(args, "data"), takeOptionalString(args, "target")};
    return profile::runProfileRequest(*context.state.profile, request);
  });
}

bool closeMayProceed(WindowFlags& flags, const EmitEvent& emit) {
  if (!flags.interfaceReady || flags.closeAllowed) return true;
  emit(kCloseRequestEvent, nullptr);
  return false;
}

}  // namespace kivo
