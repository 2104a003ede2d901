/*
 * Binds the preference, journal export and import, and backups commands onto the command table.
 * Each handler reads the profile and dialogs through the captured SystemContext when it runs, so
 * the context must outlive the table. When there is no window, a shared dialog object takes the
 * place of real dialogs and throws whenever a dialog is requested.
 */
#include "system/system_commands.h"

#include <stdexcept>

#include "system/journal_transfer.h"
#include "system/preferences.h"

namespace kivo::system {
namespace {

// Without a window there is nothing to show a dialog on; the checks before it still run.
class NoDialogs : public platform::FileDialogs {
 public:
  // Throws instead of answering nullopt, so a missing window is reported as an error rather than
  // read as a cancelled choice.
  std::optional<std::filesystem::path> chooseSaveTarget(
      const platform::FileDialogOptions&) override {
    throw std::runtime_error(kUnavailable);
  }
  std::optional<std::filesystem::path> chooseFileToOpen(
      const platform::FileDialogOptions&) override {
    throw std::runtime_error(kUnavailable);
  }

 private:
  static constexpr const char* kUnavailable = "Диалог выбора файла недоступен без окна";
};

platform::FileDialogs& dialogsOf(SystemContext& context) {
  // One static instance serves every context; it holds no state.
  static NoDialogs none;
  return context.dialogs ? *context.dialogs : none;
}

// Dereferences the profile at each call, so a profile must be set before these commands run, and a
// replaced profile is picked up at the next call.
PreferenceContext preferenceContext(SystemContext& context) {
  return {*context.state.profile, context.executable};
}

}  // namespace

void bindSystemCommands(CommandTable& table, SystemContext& context) {
  // The context is captured by reference, so it must outlive the table.
  table.bind("preferences", [&context](const Json&) {
    auto preferences = preferenceContext(context);
    return preferencesAnswer(preferences);
  });
  table.bind("configure", [&context](const Json& args) {
    auto preferences = preferenceContext(context);
    return configure(preferences, args.at("data"));
  });
  table.bind("export_journal", [&context](const Json& args) {
    return exportJournal(dialogsOf(context), context.state.profile->dataFolder,
                         args.at("data").get<std::string>(), context.state.language);
  });
  table.bind("import_journal", [&context](const Json&) {
    return importJournal(dialogsOf(context), context.state.language);
  });
  table.bind("open_backups",
             [&context](const Json&) { return openBackups(context.state.profile->dataFolder); });
}

}  // namespace kivo::system
