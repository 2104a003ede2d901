/*
 * Decides whether the running program may replace itself: never when it sits under /usr, and
 * otherwise only when its folder is known and writable.
 */
#include "portable_update/installation.h"

#include "platform/interface/process.h"

namespace kivo::update {
namespace fs = std::filesystem;

bool isSystemProgram(const fs::path& executable) {
  auto first = executable.begin();
  if (first == executable.end() || *first != "/") return false;
  ++first;
  // For example, /usr/bin/kivo counts as a system program, but the bare path /usr does not, since
  // nothing follows "usr".
  return first != executable.end() && *first == "usr" && std::next(first) != executable.end();
}

bool updatesItself(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  return !isSystemProgram(executable) && !folder.empty() && platform::folderIsWritable(folder);
}

}  // namespace kivo::update
