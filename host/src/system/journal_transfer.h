// Moving a journal in and out through the system's file dialogs, and opening the backups folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "json.h"
#include "lib/host_state.h"
#include "platform/interface/file_dialogs.h"

namespace kivo::system {

inline constexpr std::uint64_t kExportLimit = 67108864;  // 64 MiB
inline constexpr std::uint64_t kImportLimit = 33554432;  // 32 MiB
inline constexpr const char* kExportInsideData = "Сохрани экспорт вне служебной папки дневника";
inline constexpr const char* kNoTargetFolder = "Нет папки назначения";

// A dialog's title, buttons and filter in `language`, and the save dialog's proposed name.
platform::FileDialogOptions journalDialogOptions(bool saving, Language language);

// Checks that `data` is JSON of at most 64 MiB, asks where to save it and writes it there
// atomically, never inside the data folder. Answers true, or false when the user cancelled.
// Runs on a worker thread; throws std::runtime_error with the message.
Json exportJournal(platform::FileDialogs& dialogs, const std::filesystem::path& dataFolder,
                   const std::string& data, Language language = Language::Russian);

// Asks for a file and answers its text (at most 32 MiB of UTF-8), or null when cancelled.
Json importJournal(platform::FileDialogs& dialogs, Language language = Language::Russian);

// Hands the data folder's "backups" to the file manager: null, or the refusal's text.
Json openBackups(const std::filesystem::path& dataFolder);

}  // namespace kivo::system
