/*
 * Dispatches one profile request, by its op string, to one of ten handlers that each work through
 * the data folder's confined descriptor. runProfileRequest takes the storage lock and then, inside
 * translatingFailures, checks the request's file name and looks up the handler. Copy and rename
 * also check the target name. Every standard exception raised along the way leaves as a HostError,
 * so callers only ever see a code and a message. writeAtomically reuses the same translation for a
 * write to a path outside the confined folder.
 */
#include "profile/file_service.h"

#include <functional>
#include <map>
#include <new>
#include <system_error>

#include "platform/interface/files.h"
#include "profile/paths.h"
#include "profile/text.h"

namespace kivo::profile {
namespace {

using json = Json;
namespace fs = std::filesystem;

// Bundles the folder with the request so that every handler has the same signature and fits the
// dispatch table.
struct Operation {
  const platform::ConfinedFolder& folder;
  const ProfileRequest& request;
  std::string_view file() const { return request.file; }
};

// Turns every failure into the host error object.
template <class Work>
auto translatingFailures(Work&& work) -> std::invoke_result_t<Work> {
  try {
    return work();
  } catch (const HostError&) {
    // A HostError is itself a runtime_error, so it must be rethrown here before the std::exception
    // catch below would re-wrap it and lose its code.
    throw;
  } catch (const platform::FileTooLarge&) {
    throw HostError::refusal(kTooLarge);
  } catch (const platform::OutsideFolder&) {
    throw HostError::refusal(kOutsidePath);
  } catch (const std::system_error& error) {
    throw HostError::fromSystem(error.code());
  } catch (const std::bad_alloc&) {
    throw HostError::fromSystem(std::make_error_code(std::errc::not_enough_memory));
  } catch (const std::exception& error) {
    throw HostError::refusal(error.what());
  }
}

// The name's shape, then every existing part of it: no link on the way may lead out.
std::string_view checkedName(const platform::ConfinedFolder& folder, std::string_view name) {
  // The pure string check runs first, so requireInside only touches the filesystem for names that
  // already have an accepted shape.
  if (!isAcceptedName(name)) throw HostError::refusal(kInvalidPath);
  folder.requireInside(name);
  return name;
}

std::string_view checkedTarget(const Operation& operation) {
  // Only copy and rename call this; a request without a target is refused before anything is
  // touched.
  if (!operation.request.target) throw HostError::refusal("Missing destination");
  return checkedName(operation.folder, *operation.request.target);
}

json makeFolder(const Operation& operation) {
  operation.folder.makeFolders(operation.file());
  return nullptr;
}

json readText(const Operation& operation) {
  // The answer becomes a JSON string, so bytes that are not UTF-8 are refused rather than passed
  // on.
  std::string bytes = operation.folder.readFile(operation.file(), kFileSizeLimit);
  if (!isValidUtf8(bytes)) throw HostError::refusal(kInvalidUtf8);
  return bytes;
}

json writeText(const Operation& operation) {
  const auto& data = operation.request.data;
  if (!data) throw HostError::refusal("Missing data");
  // Write checks its own size before replacing the file, while append hands the limit to
  // appendFile instead.
  if (data->size() > kFileSizeLimit) throw HostError::refusal(kTooLarge);
  operation.folder.replaceFile(operation.file(), *data);
  return nullptr;
}

json appendText(const Operation& operation) {
  const auto& data = operation.request.data;
  if (!data) throw HostError::refusal("Missing data");
  operation.folder.appendFile(operation.file(), *data, kFileSizeLimit);
  return nullptr;
}

json listFolder(const Operation& operation) {
  json names = json::array();
  // Entry names may hold any bytes; for example a name containing 0xFF comes back with EF BF BD in
  // its place, so the array stays valid JSON.
  for (const auto& name : operation.folder.list(operation.file()))
    names.push_back(withReplacementCharacters(name));
  return names;
}

json removeOne(const Operation& operation) {
  operation.folder.removeFile(operation.file());
  return nullptr;
}

json checkAccess(const Operation& operation) {
  operation.folder.requireExists(operation.file());
  return nullptr;
}

json copyOver(const Operation& operation) {
  operation.folder.copyFile(operation.file(), checkedTarget(operation), kFileSizeLimit);
  return nullptr;
}

json moveOver(const Operation& operation) {
  operation.folder.moveFile(operation.file(), checkedTarget(operation), kFileSizeLimit);
  return nullptr;
}

json modifiedTime(const Operation& operation) {
  return operation.folder.modifiedMilliseconds(operation.file());
}

// Keys are the op strings the interface sends; an op missing from this table is refused in
// runProfileRequest.
const std::map<std::string, json (*)(const Operation&), std::less<>> kOperations = {
    {"mkdir", makeFolder}, {"read", readText},     {"write", writeText},    {"append", appendText},
    {"list", listFolder},  {"remove", removeOne},  {"access", checkAccess}, {"copy", copyOver},
    {"rename", moveOver},  {"stat", modifiedTime},
};

}  // namespace

void writeAtomically(const fs::path& path, std::string_view bytes) {
  // A bare name such as "out.json" has no parent part and is refused before any filesystem call.
  if (!path.has_parent_path()) throw HostError::refusal("Missing parent");
  translatingFailures([&] { platform::replaceFileDurably(path, bytes); });
}

Json runProfileRequest(ProfileState& profile, const ProfileRequest& request) {
  // The lock covers the whole request, including folder()'s first-use open, which may only run at
  // start or under this lock.
  return profile.storage.hold([&] {
    return translatingFailures([&] {
      const auto& folder = profile.folder();
      // The file name is checked before the op is looked up, so a bad name is refused even for an
      // unknown op, and even mkdir and list need an accepted shape.
      checkedName(folder, request.file);
      auto found = kOperations.find(request.op);
      if (found == kOperations.end()) throw HostError::refusal("Unknown profile operation");
      return found->second(Operation{folder, request});
    });
  });
}

}  // namespace kivo::profile
