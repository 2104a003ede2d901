// File-system services the host needs beyond std::filesystem: exact system errors, durable
// replacing writes, a folder whose names cannot lead out of it, whole-file locks and the per-user
// folders. Each backend implements these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform {

// Thrown when a file is larger than the caller's limit (checked before reading).
struct FileTooLarge : std::runtime_error {
  FileTooLarge() : std::runtime_error("file too large") {}
};

// A failure described by the system's own text, without an error number.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only regular files are read: a FIFO, a device or a socket could block or never end.
inline constexpr const char* kNotRegularFile = "Not a regular file";

// A name given to a ConfinedFolder leads out of it through a link.
struct OutsideFolder : std::runtime_error {
  OutsideFolder() : std::runtime_error("path leads out of the folder") {}
};

// Reads every byte of a regular file. Failures are std::system_error carrying the system's code,
// FileTooLarge, or Failure(kNotRegularFile).
std::string readWholeFile(const std::filesystem::path& file,
                          std::optional<std::uint64_t> maxBytes = std::nullopt);

// Writes bytes to a fresh uniquely named file (mode 0600) in `target`'s folder, flushes it to the
// device, moves it over `target` in one step and flushes the folder. On any failure the temporary
// file is removed and `target` is untouched.
void replaceFileDurably(const std::filesystem::path& target, std::string_view bytes);

// True for the names replaceFileDurably gives its temporary files.
bool isReplacementTemporary(std::string_view name);

// Creates `folder` and its missing parents, each with mode 0700.
void createPrivateFolders(const std::filesystem::path& folder);

// Makes `folder` and everything in it private, as if the program had written it (folders 0700,
// files 0600; links are not followed), and makes files and folders this process (and the processes
// it starts) create from now on private too. Failures on single entries are ignored.
void keepFolderPrivate(const std::filesystem::path& folder);

// A folder held open by the system. Every relative name ("graphs/a.json", "" for the folder
// itself) is resolved beneath it: links are followed only while they stay inside (an absolute
// link must name a place under the folder's canonical path), and a folder on the way that is
// swapped for a link meanwhile cannot carry an operation out. Failures are std::system_error with
// the system's code, OutsideFolder, FileTooLarge or Failure.
class ConfinedFolder {
 public:
  // `canonicalPath` must be canonical: absolute links are compared with it.
  explicit ConfinedFolder(const std::filesystem::path& canonicalPath);
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  // Resolves `name` as far as it exists; throws OutsideFolder when it leads out.
  void requireInside(std::string_view name) const;
  // Fails with ENOENT when nothing exists under `name`.
  void requireExists(std::string_view name) const;
  // Creates the folder `name` and its missing parents (mode 0700); an existing folder is fine.
  void makeFolders(std::string_view name) const;
  std::string readFile(std::string_view name, std::uint64_t maxBytes) const;
  // Replaces `name` atomically and durably, as replaceFileDurably does.
  void replaceFile(std::string_view name, std::string_view bytes) const;
  // Adds `bytes` at the end of the existing regular file `name` and flushes it to the device.
  // Throws FileTooLarge, before writing, when the file would grow past `maxBytes`; after a failed
  // write part of the bytes may be in the file.
  void appendFile(std::string_view name, std::string_view bytes, std::uint64_t maxBytes) const;
  // Copies a regular file of at most `maxBytes` over `to`, replacing it atomically.
  void copyFile(std::string_view from, std::string_view to, std::uint64_t maxBytes) const;
  // Copies as copyFile, then deletes `from`. When both names already are the same file (one name
  // a link to the other, or the same name twice), nothing changes.
  void moveFile(std::string_view from, std::string_view to, std::uint64_t maxBytes) const;
  // Entry names in the system's order, without "." and "..".
  std::vector<std::string> list(std::string_view name) const;
  // Deletes a file; a folder is refused with the system's error.
  void removeFile(std::string_view name) const;
  // Last modification time in whole milliseconds since 1970-01-01 UTC, truncated. A time before
  // 1970 fails with Failure.
  std::int64_t modifiedMilliseconds(std::string_view name) const;
  // Deletes the regular files in the folder `name` whose names `leftOver` accepts (links and
  // folders stay).
  void removeLeftovers(std::string_view name,
                       const std::function<bool(std::string_view)>& leftOver) const;

 private:
  // What the backend holds the folder open by; defined in its sources.
  struct OpenFolder;
  std::unique_ptr<OpenFolder> open_;
  std::filesystem::path path_;
};

// An open file holding an exclusive whole-file lock until destroyed.
class LockedFile {
 public:
  virtual ~LockedFile() = default;
};

// Opens (creating when missing, mode 0600) and locks `file` exclusively without waiting. Returns
// nullptr when another holder has the lock; throws std::system_error when it cannot be opened.
std::unique_ptr<LockedFile> lockExclusively(const std::filesystem::path& file);

// The value of an environment variable; an empty value counts as present.
std::optional<std::string> environmentValue(const char* name);

// The per-user folder where applications keep their data (the parent of "Tarvo").
// Throws Failure when it cannot be determined.
std::filesystem::path userDataRoot();

}  // namespace kivo::platform
