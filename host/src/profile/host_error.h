// The error value of every profile file operation: a code and a message, in that order.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kivo::profile {

inline constexpr const char* kNotFound = "ENOENT";
inline constexpr const char* kInputOutput = "EIO";
inline constexpr const char* kNoSpace = "ENOSPC";
inline constexpr const char* kDiskFull =
    "Диск заполнен: освободите место, чтобы сохранить изменения.";

class HostError : public std::runtime_error {
 public:
  HostError(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

  // "ENOENT" when the system says something on the way does not exist, "ENOSPC" with a text the
  // interface can show when the disk or the user's quota is full, else "EIO".
  static HostError fromSystem(const std::error_code& error) {
    if (error == std::errc::no_space_on_device || error.value() == EDQUOT)
      return HostError(kNoSpace, kDiskFull);
    bool missing = error == std::errc::no_such_file_or_directory;
    return HostError(missing ? kNotFound : kInputOutput, error.message());
  }
  static HostError refusal(const std::string& message) { return HostError(kInputOutput, message); }

 private:
  std::string code_;
};

}  // namespace kivo::profile
