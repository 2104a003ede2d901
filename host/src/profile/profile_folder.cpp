#include "profile/profile_folder.h"

#include <system_error>

#include "platform/interface/files.h"

namespace kivo::profile {
namespace fs = std::filesystem;

namespace {

fs::path chooseDataFolder(bool& fromEnvironment) {
  auto overridden = platform::environmentValue(kDataFolderVariable);
  fromEnvironment = overridden.has_value();
  if (overridden) return *overridden;  // used unchanged; relative paths resolve against the cwd
  try {
    return platform::userDataRoot() / kDataFolderName;
  } catch (const platform::Failure& failure) {
    throw StartupFailure(failure.what());
  }
}

fs::path createCanonical(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw StartupFailure(error.message());
  fs::path canonical = fs::canonical(folder, error);
  if (error) throw StartupFailure(error.message());
  return canonical;
}

}  // namespace

std::unique_ptr<ProfileState> openProfile() {
  auto state = std::make_unique<ProfileState>();
  state->dataFolder = createCanonical(chooseDataFolder(state->environmentOverride));
  try {
    state->lockFile = platform::lockExclusively(state->dataFolder / kLockFileName);
  } catch (const std::system_error& error) {
    throw StartupFailure(error.code().message());
  }
  if (!state->lockFile) throw StartupFailure(kAlreadyOpen);
  return state;
}

}  // namespace kivo::profile
