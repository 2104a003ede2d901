#include "profile/profile_folder.h"

#include <system_error>

#include "platform/interface/files.h"
#include "profile/paths.h"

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
  try {
    platform::createPrivateFolders(folder);  // the journal is private
  } catch (const std::system_error& error) {
    throw StartupFailure(error.code().message());
  }
  std::error_code error;
  fs::path canonical = fs::canonical(folder, error);
  if (error) throw StartupFailure(error.message());
  return canonical;
}

// The host's own temporaries of a replacing write, and the interface's NAME.json.tmp written
// before its rename.
bool isInterruptedWrite(std::string_view name) {
  return platform::isReplacementTemporary(name) ||
         (name.size() > std::string_view(".json.tmp").size() && name.ends_with(".json.tmp"));
}

// Leftovers only take space: failing to remove them must not stop the start.
void removeTemporariesIn(const platform::ConfinedFolder& folder, std::string_view name) {
  try {
    folder.removeLeftovers(name, isInterruptedWrite);
  } catch (const std::exception&) {
    // a missing folder, or one that leads out: nothing of ours is there
  }
}

// With the lock held no other write can be in progress, so every temporary file of an atomic
// write is left over from an interrupted one.
void removeStaleTemporaries(const platform::ConfinedFolder& folder) {
  removeTemporariesIn(folder, "");
  for (auto name : kProfileFolders) removeTemporariesIn(folder, name);
}

}  // namespace

std::unique_ptr<ProfileState> openProfile() {
  auto state = std::make_unique<ProfileState>();
  state->dataFolder = createCanonical(chooseDataFolder(state->environmentOverride));
  try {
    state->lockFile = platform::lockExclusively(state->dataFolder / kLockFileName);
    if (!state->lockFile) throw StartupFailure(kAlreadyOpen);
    removeStaleTemporaries(state->folder());
  } catch (const std::system_error& error) {
    throw StartupFailure(error.code().message());
  }
  return state;
}

}  // namespace kivo::profile
