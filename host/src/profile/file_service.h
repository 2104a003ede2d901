// The confined file service of the data folder: ten operations on checked relative names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json.h"
#include "profile/host_error.h"
#include "profile/profile_state.h"

namespace kivo::profile {

inline constexpr std::uint64_t kFileSizeLimit = 67108864;  // 64 MiB
inline constexpr const char* kTooLarge = "Файл слишком большой";

struct ProfileRequest {
  std::string op;
  std::string file;
  std::optional<std::string> data;
  std::optional<std::string> target;
};

// Runs one request under the storage lock, through the data folder's descriptor. Answers null, a
// string, an array of strings or a number; every failure is a HostError.
Json runProfileRequest(ProfileState& profile, const ProfileRequest& request);

// Replaces `path` with `bytes` through a unique temporary file in the same folder, flushed before
// the move. Throws HostError ("Missing parent" or the system's text).
void writeAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kivo::profile
