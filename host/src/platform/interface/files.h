// File-system services the host needs beyond std::filesystem: exact system errors, durable
// replacing writes, whole-file locks and the per-user folders. Each backend implements these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo::platform {

// Thrown by readWholeFile when the file is larger than the caller's limit (checked before reading).
struct FileTooLarge : std::runtime_error {
  FileTooLarge() : std::runtime_error("file too large") {}
};

// A failure described by the system's own text, without an error number.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads every byte of a file. Failures are std::system_error carrying the system's code.
std::string readWholeFile(const std::filesystem::path& file,
                          std::optional<std::uint64_t> maxBytes = std::nullopt);

// Writes bytes to a fresh uniquely named file in `target`'s folder, flushes it to the device, moves
// it over `target` in one step and flushes the folder. On any failure the temporary file is removed
// and `target` is untouched.
void replaceFileDurably(const std::filesystem::path& target, std::string_view bytes);

// Deletes a file; a folder is refused with the system's error.
void removeFile(const std::filesystem::path& file);

// Last modification time in whole milliseconds since 1970-01-01 UTC, truncated. Follows links.
// A time before 1970 fails with Failure.
std::int64_t modifiedMilliseconds(const std::filesystem::path& file);

// An open file holding an exclusive whole-file lock until destroyed.
class LockedFile {
 public:
  virtual ~LockedFile() = default;
};

// Opens (creating when missing) and locks `file` exclusively without waiting. Returns nullptr when
// another holder has the lock; throws std::system_error when the file cannot be opened.
std::unique_ptr<LockedFile> lockExclusively(const std::filesystem::path& file);

// The value of an environment variable; an empty value counts as present.
std::optional<std::string> environmentValue(const char* name);

// The per-user folder where applications keep their data (the parent of "Tarvo").
// Throws Failure when it cannot be determined.
std::filesystem::path userDataRoot();

}  // namespace kivo::platform
