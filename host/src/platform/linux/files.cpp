#include "platform/interface/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

namespace kivo::platform {
namespace {

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

// Closes a descriptor on every path out of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the failure: a failed close after writing can mean lost data.
  int closeChecked() {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int openOrThrow(const std::filesystem::path& file, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(file.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throwErrno(errno);
  return fd;
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix(12, 'x');
  for (char& c : suffix) c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
  return suffix;
}

// Creates a file that did not exist before (O_EXCL) next to `target`.
int createUniqueSibling(const std::filesystem::path& target, std::filesystem::path& created) {
  for (int attempt = 0;; ++attempt) {
    created = target;
    created += "." + randomSuffix() + ".partial";
    int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt >= 100) throwErrno(errno);
  }
}

int syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  Descriptor owner(fd);
  if (::fsync(fd) != 0) return errno;
  return owner.closeChecked();
}

class FlockedFile : public LockedFile {
 public:
  explicit FlockedFile(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }

 private:
  Descriptor fd_;
};

}  // namespace

std::string readWholeFile(const std::filesystem::path& file,
                          std::optional<std::uint64_t> maxBytes) {
  Descriptor fd(openOrThrow(file, O_RDONLY));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throwErrno(errno);
  if (S_ISDIR(info.st_mode)) throwErrno(EISDIR);
  if (maxBytes && static_cast<std::uint64_t>(info.st_size) > *maxBytes) throw FileTooLarge();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno);
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<size_t>(got));
    // The file may grow while it is read; the limit holds for what is returned.
    if (maxBytes && bytes.size() > *maxBytes) throw FileTooLarge();
  }
  return bytes;
}

void replaceFileDurably(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temporary;
  Descriptor fd(createUniqueSibling(target, temporary));
  int error = writeAll(fd.get(), bytes);
  if (!error && ::fsync(fd.get()) != 0) error = errno;
  if (!error) error = fd.closeChecked();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    throwErrno(error);
  }
  // The new name is in place; a failure to flush the folder still means it may not survive a crash.
  if (int folderError = syncFolder(target.parent_path().empty() ? "." : target.parent_path()))
    throwErrno(folderError);
}

void removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) throwErrno(errno);
}

std::int64_t modifiedMilliseconds(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) throwErrno(errno);
  if (info.st_mtim.tv_sec < 0)
    throw Failure("modification time is earlier than 1970-01-01 00:00 UTC");
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

std::unique_ptr<LockedFile> lockExclusively(const std::filesystem::path& file) {
  auto locked = std::make_unique<FlockedFile>(openOrThrow(file, O_RDWR | O_CREAT, 0644));
  if (::flock(locked->fd(), LOCK_EX | LOCK_NB) == 0) return locked;
  if (errno == EWOULDBLOCK) return nullptr;
  throwErrno(errno);
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::filesystem::path userDataRoot() {
  // An empty or relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = environmentValue("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return *xdg;
  auto home = environmentValue("HOME");
  if (!home || home->empty()) throw Failure("HOME is not set");
  return std::filesystem::path(*home) / ".local" / "share";
}

}  // namespace kivo::platform
