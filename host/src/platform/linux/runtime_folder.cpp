/*
 * Makes and checks a per-user folder under the runtime base. Missing parents are created, the last
 * component is made with mode 0700, and an existing one is accepted. lstat then confirms that the
 * path is a real folder owned by the effective user, and any group or other permission bits are
 * removed.
 */
#include "platform/linux/runtime_folder.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/interface/files.h"

namespace kivo::platform {
namespace fs = std::filesystem;
namespace {

// An empty or relative XDG_RUNTIME_DIR is invalid and ignored.
fs::path runtimeBase() {
  // Falls back to GLib's user cache folder when the variable is unset, empty or relative.
  auto runtime = environmentValue("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty() && (*runtime)[0] == '/') return *runtime;
  return g_get_user_cache_dir();
}

[[noreturn]] void refuse(const fs::path& folder, const std::string& why) {
  throw std::runtime_error("private folder " + folder.string() + " " + why);
}

}  // namespace

fs::path privateRuntimeFolder(std::string_view id) {
  fs::path folder = runtimeBase() / fs::path(std::string(id));
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) throw std::system_error(error, folder.parent_path().string());
  // EEXIST is accepted here, so a folder that already exists goes on to the same checks as a new
  // one.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::system_error(errno, std::generic_category(), folder.string());
  struct stat info {};
  // lstat does not follow links, so a link at this path is seen as a link and refused rather than
  // trusted as its target.
  if (::lstat(folder.c_str(), &info) != 0)
    throw std::system_error(errno, std::generic_category(), folder.string());
  if (!S_ISDIR(info.st_mode)) refuse(folder, "is not a folder");
  if (info.st_uid != ::geteuid()) refuse(folder, "belongs to another user");
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    throw std::system_error(errno, std::generic_category(), folder.string());
  return folder;
}

}  // namespace kivo::platform
