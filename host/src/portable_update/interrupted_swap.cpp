#include "portable_update/interrupted_swap.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "platform/interface/process.h"
#include "portable_update/swap_script.h"

namespace kivo::update {
namespace fs = std::filesystem;
namespace {

// The swap script's process id in "PROGRAM.kivo-backup-ID", or nothing for any other name.
std::optional<int> scriptOfBackup(std::string_view name, const std::string& program) {
  std::string prefix = program + std::string(kBackupInfix);
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  int id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || id <= 0)
    return std::nullopt;
  return id;
}

bool isFileOrLink(const fs::directory_entry& entry) {
  std::error_code error;
  auto type = entry.symlink_status(error).type();
  return !error && (type == fs::file_type::regular || type == fs::file_type::symlink);
}

}  // namespace

// Whatever step the script was killed after, the program at the path is whole: the old one when
// the rename had not happened (dropping the backup undoes the swap) or the release that replaced
// it in one rename, which is the program starting now (dropping the backup finishes the swap).
void finishInterruptedSwaps(const std::function<fs::path()>& programPath) {
  fs::path executable;
  try {
    executable = programPath();
  } catch (const std::exception&) {
    return;
  }
  std::string program = executable.filename().string();
  if (program.empty()) return;
  std::error_code error;
  fs::directory_iterator entries(executable.parent_path(), error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    auto script = scriptOfBackup(entries->path().filename().string(), program);
    if (!script || platform::processIsRunning(*script) || !isFileOrLink(*entries)) continue;
    std::error_code ignored;
    fs::remove(entries->path(), ignored);
  }
}

}  // namespace kivo::update
