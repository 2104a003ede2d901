// The data folder as the host holds it for its whole life.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/interface/files.h"
#include "profile/storage_lock.h"

namespace kivo::profile {

struct ProfileState {
  std::filesystem::path dataFolder;  // canonical
  std::unique_ptr<platform::LockedFile> lockFile;
  StorageLock storage;
  bool environmentOverride = false;

  // The data folder held open by descriptor, opened on first use; every profile file operation
  // goes through it. Call at start or under the storage lock.
  const platform::ConfinedFolder& folder() {
    if (!folder_) folder_ = std::make_unique<platform::ConfinedFolder>(dataFolder);
    return *folder_;
  }

 private:
  std::unique_ptr<platform::ConfinedFolder> folder_;
};

}  // namespace kivo::profile
