// Finding, creating and locking the data folder at start.
#pragma once

#include <memory>
#include <stdexcept>

#include "profile/profile_state.h"

namespace kivo::profile {

inline constexpr const char* kDataFolderName = "Tarvo";
inline constexpr const char* kDataFolderVariable = "TARVO_DATA_DIR";
inline constexpr const char* kLockFileName = ".norda-profile.lock";
inline constexpr const char* kAlreadyOpen = "Дневник уже открыт в другом экземпляре приложения";

// A start-up step failed; what() is the reason shown after "Unable to start Kivo".
struct StartupFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Resolves the data folder (TARVO_DATA_DIR, else the user's data folder + "Tarvo"), creates it
// with its parents (mode 0700), canonicalises it, takes the profile lock and removes temporary
// files that interrupted writes left behind. Throws StartupFailure.
std::unique_ptr<ProfileState> openProfile();

}  // namespace kivo::profile
