#include "profile/file_service.h"

#include <functional>
#include <map>
#include <system_error>

#include "platform/interface/files.h"
#include "profile/paths.h"
#include "profile/text.h"

namespace kivo::profile {
namespace {

using json = Json;
namespace fs = std::filesystem;

struct Operation {
  const fs::path& path;
  const ProfileRequest& request;
  const fs::path& dataFolder;
};

// Turns the platform's failures into the host error object.
template <class Work>
auto translatingFailures(Work&& work) -> std::invoke_result_t<Work> {
  try {
    return work();
  } catch (const HostError&) {
    throw;
  } catch (const platform::FileTooLarge&) {
    throw HostError::refusal(kTooLarge);
  } catch (const std::system_error& error) {
    throw HostError::fromSystem(error.code());
  } catch (const platform::Failure& error) {
    throw HostError::refusal(error.what());
  }
}

fs::path resolveTarget(const Operation& operation) {
  if (!operation.request.target) throw HostError::refusal("Missing destination");
  return resolveProfilePath(operation.dataFolder, *operation.request.target);
}

json makeFolder(const Operation& operation) {
  std::error_code error;
  fs::create_directories(operation.path, error);
  if (error) throw HostError::fromSystem(error);
  return nullptr;
}

json readText(const Operation& operation) {
  std::string bytes = platform::readWholeFile(operation.path, kFileSizeLimit);
  if (!isValidUtf8(bytes)) throw HostError::refusal(kInvalidUtf8);
  return bytes;
}

json writeText(const Operation& operation) {
  const auto& data = operation.request.data;
  if (!data) throw HostError::refusal("Missing data");
  if (data->size() > kFileSizeLimit) throw HostError::refusal(kTooLarge);
  writeAtomically(operation.path, *data);
  return nullptr;
}

json listFolder(const Operation& operation) {
  std::error_code error;
  json names = json::array();
  for (fs::directory_iterator it(operation.path, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(withReplacementCharacters(it->path().filename().native()));
  }
  if (error) throw HostError::fromSystem(error);
  return names;
}

json removeOne(const Operation& operation) {
  platform::removeFile(operation.path);
  return nullptr;
}

json checkAccess(const Operation& operation) {
  std::error_code error;
  auto status = fs::status(operation.path, error);
  if (error) throw HostError::fromSystem(error);
  if (!fs::exists(status))
    throw HostError::fromSystem(std::make_error_code(std::errc::no_such_file_or_directory));
  return nullptr;
}

json copyOver(const Operation& operation) {
  fs::path target = resolveTarget(operation);
  writeAtomically(target, platform::readWholeFile(operation.path));
  return nullptr;
}

json moveOver(const Operation& operation) {
  copyOver(operation);
  platform::removeFile(operation.path);
  return nullptr;
}

json modifiedTime(const Operation& operation) {
  return platform::modifiedMilliseconds(operation.path);
}

const std::map<std::string, json (*)(const Operation&), std::less<>> kOperations = {
    {"mkdir", makeFolder}, {"read", readText},    {"write", writeText},
    {"list", listFolder},  {"remove", removeOne}, {"access", checkAccess},
    {"copy", copyOver},    {"rename", moveOver},  {"stat", modifiedTime},
};

}  // namespace

void writeAtomically(const fs::path& path, std::string_view bytes) {
  if (!path.has_parent_path()) throw HostError::refusal("Missing parent");
  translatingFailures([&] { platform::replaceFileDurably(path, bytes); });
}

Json runProfileRequest(ProfileState& profile, const ProfileRequest& request) {
  try {
    return profile.storage.hold([&] {
      return translatingFailures([&] {
        fs::path path = resolveProfilePath(profile.dataFolder, request.file);
        auto found = kOperations.find(request.op);
        if (found == kOperations.end()) throw HostError::refusal("Unknown profile operation");
        return found->second(Operation{path, request, profile.dataFolder});
      });
    });
  } catch (const StorageLockBroken&) {
    throw HostError::refusal(kStorageBusy);
  }
}

}  // namespace kivo::profile
