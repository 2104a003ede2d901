// Self-update's system calls on Linux.
#include "platform/interface/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>

#include "platform/linux/descriptor.h"
#include "platform/linux/runtime_folder.h"

// Lets posix_spawn hand this process's environment to the child.
extern char** environ;

namespace kivo::platform {
namespace fs = std::filesystem;
namespace {

// The subfolder of the runtime base that holds the scripts written by writePrivateScript.
inline constexpr const char* kRuntimeFolderId = "life.kivo.desktop";

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// write may take fewer bytes than offered, so the loop repeats until the view is empty. A call
// interrupted by a signal (EINTR) is retried; any other error throws with `what` as context.
void writeAll(int descriptor, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) throwErrno(what);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

int currentProcessId() { return static_cast<int>(::getpid()); }

// Reads /proc/<pid>/stat. A process whose file cannot be read, because it has ended or was never
// there, counts as not running, and so does a zombie (Z) or dead (X, x) state. IDs of zero or
// below are refused before /proc is touched.
bool processIsRunning(int processId) {
  if (processId <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(processId) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "PID (NAME) STATE ...": the name may hold spaces and parentheses, so the state follows the
  // last ")".
  auto nameEnd = line.rfind(')');
  // The state sits two characters after the last ')'. For example, in "42 (a) b) S 1", rfind finds
  // the second ')', and the state read is 'S'.
  if (nameEnd == std::string::npos || nameEnd + 2 >= line.size()) return false;
  char state = line[nameEnd + 2];
  return state != 'Z' && state != 'X' && state != 'x';
}

// Creating entries in a folder needs both write and search permission on it.
bool folderIsWritable(const fs::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

// The descriptor lives in this nested type and is owned through open_.
struct OutputFile::OpenFile {
  explicit OpenFile(Descriptor held) : fd(std::move(held)) {}
  Descriptor fd;
};

// The mode source is checked before the target is opened, so a missing source leaves the target
// untouched. O_NOFOLLOW refuses a link at the target path. The file starts at 0600 and then takes
// the source's permission bits, including the setuid, setgid and sticky bits (07777).
OutputFile::OutputFile(const fs::path& file, const fs::path& modeSource) {
  struct stat source {};
  if (::stat(modeSource.c_str(), &source) != 0) throwErrno(modeSource.string());
  Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) throwErrno(file.string());
  // Set before any byte is flushed, so the swapped-in program is as executable as the old one.
  if (::fchmod(fd.get(), source.st_mode & 07777) != 0) throwErrno(file.string());
  open_ = std::make_unique<OpenFile>(std::move(fd));
}

OutputFile::~OutputFile() = default;

// fsync runs after the last write, so the bytes are on disk before the caller goes on to use the
// file.
void OutputFile::writeAllAndFlush(std::string_view bytes) {
  writeAll(open_->fd.get(), bytes, "write");
  if (::fsync(open_->fd.get()) != 0) throwErrno("fsync");
}

// The script is made 0700 so that its owner can run it, inside a folder that privateRuntimeFolder
// keeps private.
fs::path writePrivateScript(std::string_view name, std::string_view text) {
  fs::path file = privateRuntimeFolder(kRuntimeFolderId) / fs::path(std::string(name));
  // A stale file of an earlier process with the same id goes first: the new one is made
  // exclusively.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) throwErrno(file.string());
  int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (descriptor < 0) throwErrno(file.string());
  // The descriptor is closed on both the failing path and the normal path.
  try {
    writeAll(descriptor, text, file.string());
    if (::fsync(descriptor) != 0) throwErrno(file.string());
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  ::close(descriptor);
  return file;
}

// Starts the program in a new session (setsid), with all three standard streams on /dev/null, and
// returns the child's ID without waiting for it.
int startDetached(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                     stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  // The web view's descriptors are not all close-on-exec; none of them may outlive this program.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  // The program is started from the path in arguments[0]; posix_spawn does not search PATH.
  int error = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error code rather than setting errno.
  if (error != 0) throw std::system_error(error, std::generic_category(), arguments[0]);
  return static_cast<int>(child);
}

}  // namespace kivo::platform
