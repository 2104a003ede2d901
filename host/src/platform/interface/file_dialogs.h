// The system's own dialogs for choosing a file to save to or to open. Each backend implements
// them; tests supply their own answers.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kivo::platform {

struct FileDialogOptions {
  std::string title;         // e.g. "Экспорт дневника"
  std::string acceptLabel;   // the confirming button, e.g. "_Сохранить"
  std::string cancelLabel;   // e.g. "_Отмена"
  std::string filterName;    // the one filter shown, e.g. "Дневник JSON"
  std::string extension;     // without the dot
  std::string proposedName;  // save dialogs only
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Both block the calling thread, never the event loop, until the user answers; nothing means
  // cancelled. A choice that is not a local file throws Failure.
  virtual std::optional<std::filesystem::path> chooseSaveTarget(
      const FileDialogOptions& options) = 0;
  virtual std::optional<std::filesystem::path> chooseFileToOpen(
      const FileDialogOptions& options) = 0;
};

}  // namespace kivo::platform

namespace kivo::platform {

// The system's dialogs, shown on the event loop's thread on behalf of the calling thread.
std::unique_ptr<FileDialogs> systemFileDialogs();

}  // namespace kivo::platform
