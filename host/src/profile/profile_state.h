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
};

}  // namespace kivo::profile
