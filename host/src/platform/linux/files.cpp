#include "platform/interface/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <random>
#include <system_error>
#include <utility>

#include "platform/linux/descriptor.h"

namespace kivo::platform {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one lookup
constexpr int kProbe = O_PATH;
constexpr int kFolderToRead = O_RDONLY | O_DIRECTORY;
constexpr int kFolderToUse = O_PATH | O_DIRECTORY;
// O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused after fstat.
constexpr int kFileToRead = O_RDONLY | O_NONBLOCK | O_NOCTTY;
constexpr int kFileToAppend = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY;

constexpr std::string_view kTemporaryEnd = ".partial";
constexpr size_t kRandomLength = 12;
constexpr std::string_view kRandomAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

bool failedWith(const std::system_error& failure, std::errc code) { return failure.code() == code; }

// Retries an open-like call interrupted by a signal; throws the system's error.
template <class Open>
Descriptor opened(Open&& open) {
  int fd;
  do fd = open();
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throwErrno(errno);
  return Descriptor(fd);
}

Descriptor openPath(const fs::path& file, int flags, mode_t mode = 0) {
  return opened([&] { return ::open(file.c_str(), flags | O_CLOEXEC, mode); });
}

Descriptor openAt(int folder, const std::string& name, int flags) {
  return opened([&] { return ::openat(folder, name.c_str(), flags | O_CLOEXEC); });
}

struct stat statOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throwErrno(errno);
  return info;
}

// The components of a "/"-separated name; empty components (from "//" or a trailing "/") are
// skipped, as the system does.
std::deque<std::string> componentsOf(std::string_view name) {
  std::deque<std::string> parts;
  for (size_t start = 0; start <= name.size();) {
    size_t slash = std::min(name.find('/', start), name.size());
    if (slash > start) parts.emplace_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The folder part and the last component of a relative name ("graphs/a.json" → "graphs", "a.json").
std::pair<std::string_view, std::string> splitLast(std::string_view name) {
  size_t slash = name.rfind('/');
  std::string_view folder = slash == std::string_view::npos ? "" : name.substr(0, slash);
  std::string last(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (last.empty() || last == "." || last == "..") throwErrno(EINVAL);
  return {folder, last};
}

std::string readLink(int link) {
  std::string target(256, '\0');
  for (;;) {
    ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    if (length < 0) throwErrno(errno);
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      if (target.empty()) throwErrno(ENOENT);
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Resolves a name beneath a folder one component at a time, for kernels (or sandboxes) without
// openat2 and for absolute links, which openat2 refuses even when they stay inside. Every step is
// an openat with O_NOFOLLOW relative to a descriptor already inside; links are read and their
// targets resolved by the same rules, and ".." walks back along the folders entered, never above
// the starting folder.
class BeneathWalk {
 public:
  BeneathWalk(int root, const fs::path& rootPath) : root_(root), rootPath_(rootPath) {}

  Descriptor open(std::string_view name, int flags) {
    queue(name);
    while (!pending_.empty()) {
      std::string part = std::move(pending_.front());
      pending_.pop_front();
      if (part == ".") continue;
      if (part == "..") {
        if (entered_.empty()) throw OutsideFolder();
        entered_.pop_back();
        continue;
      }
      Descriptor step = openAt(here(), part, O_PATH | O_NOFOLLOW);
      struct stat info = statOf(step.get());
      if (S_ISLNK(info.st_mode)) {
        countLink();
        queue(readLink(step.get()));
      } else if (!pending_.empty()) {
        if (!S_ISDIR(info.st_mode)) throwErrno(ENOTDIR);
        entered_.push_back(std::move(step));
      } else if (flags & O_PATH) {
        if ((flags & O_DIRECTORY) && !S_ISDIR(info.st_mode)) throwErrno(ENOTDIR);
        return step;
      } else if (auto last = openLast(part, flags)) {
        return std::move(*last);
      }
    }
    return openAt(here(), ".", flags);  // the name ends at a folder
  }

 private:
  int here() const { return entered_.empty() ? root_ : entered_.back().get(); }

  void countLink() {
    if (++links_ > kMaxLinks) throwErrno(ELOOP);
  }

  // Opens the last component for real. Had it become a link since it was looked at, O_NOFOLLOW
  // refuses it and the component is resolved again.
  std::optional<Descriptor> openLast(const std::string& part, int flags) {
    try {
      return openAt(here(), part, flags | O_NOFOLLOW);
    } catch (const std::system_error& failure) {
      if (!failedWith(failure, std::errc::too_many_symbolic_link_levels)) throw;
    }
    countLink();
    pending_.push_front(part);
    return std::nullopt;
  }

  // Puts the components of a name or link target in front of what is left. An absolute target
  // must lie under the folder's canonical path; the walk then starts again from the folder.
  void queue(std::string_view target) {
    auto parts = componentsOf(target);
    if (target.starts_with('/')) {
      for (const auto& expected : componentsOf(rootPath_.native())) {
        if (parts.empty() || parts.front() != expected) throw OutsideFolder();
        parts.pop_front();
      }
      entered_.clear();
    }
    pending_.insert(pending_.begin(), parts.begin(), parts.end());
  }

  int root_;
  const fs::path& rootPath_;
  std::vector<Descriptor> entered_;  // folders entered below the root, innermost last
  std::deque<std::string> pending_;
  int links_ = 0;
};

// openat2 with RESOLVE_BENEATH: one call, the kernel refuses every way out. Returns nothing when
// the walk must decide instead.
std::optional<Descriptor> openBeneathByKernel(int root, const std::string& name, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, root, name.c_str(), &how, sizeof how);
    if (fd >= 0) return Descriptor(static_cast<int>(fd));
    if (errno == EINTR) continue;
    // EXDEV: an absolute link or a way out, which the walk tells apart. ENOSYS, EPERM: no openat2
    // in this kernel or sandbox. EAGAIN: a rename raced the lookup.
    if (errno == EXDEV || errno == ENOSYS || errno == EPERM || errno == EAGAIN) return std::nullopt;
    throwErrno(errno);
  }
}

Descriptor openBeneath(int root, const fs::path& rootPath, std::string_view name, int flags) {
  if (name.find('\0') != std::string_view::npos) throwErrno(EINVAL);
  if (auto fd = openBeneathByKernel(root, name.empty() ? "." : std::string(name), flags))
    return std::move(*fd);
  return BeneathWalk(root, rootPath).open(name, flags);
}

// The status of what `name` leads to (links followed), or nothing when it does not exist.
std::optional<struct stat> statBeneath(int root, const fs::path& rootPath, std::string_view name) {
  try {
    return statOf(openBeneath(root, rootPath, name, kProbe).get());
  } catch (const std::system_error& failure) {
    if (failedWith(failure, std::errc::no_such_file_or_directory) ||
        failedWith(failure, std::errc::not_a_directory))
      return std::nullopt;
    throw;
  }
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
  std::string suffix(kRandomLength, 'x');
  for (char& c : suffix) c = kRandomAlphabet[generator() % kRandomAlphabet.size()];
  return suffix;
}

// Creates a private file that did not exist before (O_EXCL) next to `target`, in `folder`.
Descriptor createTemporary(int folder, const std::string& target, std::string& created) {
  for (int attempt = 0;; ++attempt) {
    created = target + "." + randomSuffix() + std::string(kTemporaryEnd);
    int fd = ::openat(folder, created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    if (fd >= 0) return Descriptor(fd);
    if ((errno != EEXIST && errno != EINTR) || attempt >= 100) throwErrno(errno);
  }
}

// The durable replacement of `name` in the open folder `folder` (opened for reading, so that it
// can be flushed).
void replaceIn(int folder, const std::string& name, std::string_view bytes) {
  std::string temporary;
  Descriptor file = createTemporary(folder, name, temporary);
  int error = writeAll(file.get(), bytes);
  if (!error && ::fsync(file.get()) != 0) error = errno;
  if (!error) error = file.closeChecked();
  if (!error && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
  if (error) {
    ::unlinkat(folder, temporary.c_str(), 0);
    throwErrno(error);
  }
  // The new name is in place; a failure to flush the folder still means it may not survive a crash.
  if (::fsync(folder) != 0) throwErrno(errno);
}

// Checks that an open file is regular and within the limit, before any byte is read.
struct stat regularFileInfo(int fd, std::optional<std::uint64_t> maxBytes) {
  struct stat info = statOf(fd);
  if (S_ISDIR(info.st_mode)) throwErrno(EISDIR);
  if (!S_ISREG(info.st_mode)) throw Failure(kNotRegularFile);
  if (maxBytes && static_cast<std::uint64_t>(info.st_size) > *maxBytes) throw FileTooLarge();
  return info;
}

std::string readOpenFile(int fd, const struct stat& info, std::optional<std::uint64_t> maxBytes) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno);
    }
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
    // The file may grow while it is read; the limit holds for what is returned.
    if (maxBytes && bytes.size() > *maxBytes) throw FileTooLarge();
  }
}

class FlockedFile : public LockedFile {
 public:
  explicit FlockedFile(Descriptor fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  Descriptor fd_;
};

}  // namespace

std::string readWholeFile(const fs::path& file, std::optional<std::uint64_t> maxBytes) {
  Descriptor fd = openPath(file, kFileToRead);
  return readOpenFile(fd.get(), regularFileInfo(fd.get(), maxBytes), maxBytes);
}

void replaceFileDurably(const fs::path& target, std::string_view bytes) {
  Descriptor folder =
      openPath(target.has_parent_path() ? target.parent_path() : ".", kFolderToRead);
  replaceIn(folder.get(), target.filename().string(), bytes);
}

bool isReplacementTemporary(std::string_view name) {
  constexpr size_t kTail = 1 + kRandomLength + kTemporaryEnd.size();  // ".<random>.partial"
  if (name.size() <= kTail || !name.ends_with(kTemporaryEnd)) return false;
  std::string_view tail = name.substr(name.size() - kTail);
  std::string_view random = tail.substr(1, kRandomLength);
  return tail[0] == '.' && random.find_first_not_of(kRandomAlphabet) == std::string_view::npos;
}

void createPrivateFolders(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0) return;
  int error = errno;
  if (error == EEXIST) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) throwErrno(errno);
    if (!S_ISDIR(info.st_mode)) throwErrno(ENOTDIR);
    return;
  }
  fs::path parent = folder.parent_path();
  if (error != ENOENT || parent.empty() || parent == folder) throwErrno(error);
  createPrivateFolders(parent);
  createPrivateFolders(folder);
}

void keepFolderPrivate(const fs::path& folder) {
  ::umask(077);
  createPrivateFolders(folder);
  // Runs at every start: only what is not private yet is changed.
  auto tighten = [](const char* path, const struct stat* info, int type, FTW*) {
    mode_t wanted = type == FTW_D ? 0700 : 0600;
    bool owned = type == FTW_D || (type == FTW_F && S_ISREG(info->st_mode));
    if (owned && (info->st_mode & 07777) != wanted) ::chmod(path, wanted);
    return 0;
  };
  ::nftw(folder.c_str(), tighten, 16, FTW_PHYS);
}

struct ConfinedFolder::OpenFolder {
  explicit OpenFolder(Descriptor held) : fd(std::move(held)) {}
  Descriptor fd;
};

ConfinedFolder::ConfinedFolder(const fs::path& canonicalPath)
    : open_(std::make_unique<OpenFolder>(openPath(canonicalPath, kFolderToUse))),
      path_(canonicalPath) {}

ConfinedFolder::~ConfinedFolder() = default;

void ConfinedFolder::requireInside(std::string_view name) const {
  // What does not exist yet cannot lead anywhere; creating it is the operation's business.
  statBeneath(open_->fd.get(), path_, name);
}

void ConfinedFolder::requireExists(std::string_view name) const {
  openBeneath(open_->fd.get(), path_, name, kProbe);
}

void ConfinedFolder::makeFolders(std::string_view name) const {
  for (size_t end = name.find('/');; end = name.find('/', end + 1)) {
    std::string_view prefix = name.substr(0, end);
    try {
      openBeneath(open_->fd.get(), path_, prefix, kFolderToUse);
    } catch (const std::system_error& failure) {
      if (failedWith(failure, std::errc::not_a_directory)) throwErrno(EEXIST);  // a file is there
      if (!failedWith(failure, std::errc::no_such_file_or_directory)) throw;
      auto [parentName, last] = splitLast(prefix);
      Descriptor parent = openBeneath(open_->fd.get(), path_, parentName, kFolderToUse);
      if (::mkdirat(parent.get(), last.c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno);
      openBeneath(open_->fd.get(), path_, prefix, kFolderToUse);  // a dangling link stays missing
    }
    if (end == std::string_view::npos) return;
  }
}

std::string ConfinedFolder::readFile(std::string_view name, std::uint64_t maxBytes) const {
  Descriptor fd = openBeneath(open_->fd.get(), path_, name, kFileToRead);
  return readOpenFile(fd.get(), regularFileInfo(fd.get(), maxBytes), maxBytes);
}

void ConfinedFolder::replaceFile(std::string_view name, std::string_view bytes) const {
  auto [folderName, last] = splitLast(name);
  Descriptor folder = openBeneath(open_->fd.get(), path_, folderName, kFolderToRead);
  replaceIn(folder.get(), last, bytes);
}

void ConfinedFolder::appendFile(std::string_view name, std::string_view bytes,
                                std::uint64_t maxBytes) const {
  Descriptor file = openBeneath(open_->fd.get(), path_, name, kFileToAppend);
  struct stat info = regularFileInfo(file.get(), maxBytes);
  if (bytes.size() > maxBytes - static_cast<std::uint64_t>(info.st_size)) throw FileTooLarge();
  int error = writeAll(file.get(), bytes);
  if (!error && ::fsync(file.get()) != 0) error = errno;
  if (!error) error = file.closeChecked();
  if (error) throwErrno(error);
}

void ConfinedFolder::copyFile(std::string_view from, std::string_view to,
                              std::uint64_t maxBytes) const {
  replaceFile(to, readFile(from, maxBytes));
}

void ConfinedFolder::moveFile(std::string_view from, std::string_view to,
                              std::uint64_t maxBytes) const {
  Descriptor source = openBeneath(open_->fd.get(), path_, from, kFileToRead);
  struct stat info = regularFileInfo(source.get(), maxBytes);
  if (auto existing = statBeneath(open_->fd.get(), path_, to);
      existing && existing->st_dev == info.st_dev && existing->st_ino == info.st_ino)
    return;
  replaceFile(to, readOpenFile(source.get(), info, maxBytes));
  removeFile(from);
}

std::vector<std::string> ConfinedFolder::list(std::string_view name) const {
  Descriptor fd = openBeneath(open_->fd.get(), path_, name, kFolderToRead);
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd.get()), ::closedir);
  if (!folder) throwErrno(errno);
  fd.release();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (!entry) break;
    std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.emplace_back(entryName);
  }
  if (errno != 0) throwErrno(errno);
  return names;
}

void ConfinedFolder::removeFile(std::string_view name) const {
  auto [folderName, last] = splitLast(name);
  Descriptor folder = openBeneath(open_->fd.get(), path_, folderName, kFolderToUse);
  if (::unlinkat(folder.get(), last.c_str(), 0) != 0) throwErrno(errno);
}

std::int64_t ConfinedFolder::modifiedMilliseconds(std::string_view name) const {
  struct stat info = statOf(openBeneath(open_->fd.get(), path_, name, kProbe).get());
  if (info.st_mtim.tv_sec < 0)
    throw Failure("modification time is earlier than 1970-01-01 00:00 UTC");
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

void ConfinedFolder::removeLeftovers(std::string_view name,
                                     const std::function<bool(std::string_view)>& leftOver) const {
  Descriptor folder = openBeneath(open_->fd.get(), path_, name, kFolderToUse);
  for (const auto& entry : list(name)) {
    struct stat info {};
    if (!leftOver(entry) ||
        ::fstatat(folder.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
      continue;
    if (::unlinkat(folder.get(), entry.c_str(), 0) != 0 && errno != ENOENT) throwErrno(errno);
  }
}

std::unique_ptr<LockedFile> lockExclusively(const fs::path& file) {
  auto locked = std::make_unique<FlockedFile>(openPath(file, O_RDWR | O_CREAT, 0600));
  if (::flock(locked->fd(), LOCK_EX | LOCK_NB) == 0) return locked;
  if (errno == EWOULDBLOCK) return nullptr;
  throwErrno(errno);
}

std::optional<std::string> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

fs::path userDataRoot() {
  // An empty or relative XDG_DATA_HOME is invalid and ignored.
  if (auto xdg = environmentValue("XDG_DATA_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/')
    return *xdg;
  auto home = environmentValue("HOME");
  if (!home || home->empty()) throw Failure("HOME is not set");
  return fs::path(*home) / ".local" / "share";
}

}  // namespace kivo::platform
