/*
 * Loads a versioned shared object by file name (for example "lib" + name + ".so.3" for major
 * version 3) when constructed, and resolves symbols from it afterwards. Either step throws
 * std::runtime_error carrying the loader's own message when it fails.
 */
#include "platform/interface/shared_library.h"

#include <dlfcn.h>

namespace kivo::platform {
namespace {

std::string loaderReason() {
  const char* reason = dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(std::string_view name, int majorVersion)
    : fileName_("lib" + std::string(name) + ".so." + std::to_string(majorVersion)),
      handle_(dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) throw std::runtime_error("cannot load " + fileName_ + ": " + loaderReason());
}

void* SharedLibrary::address(const char* symbol) const {
  // Clears any earlier loader error, so the reason read after a failed dlsym belongs to this
  // lookup.
  dlerror();
  void* found = dlsym(handle_, symbol);
  if (!found) throw std::runtime_error(fileName_ + " lacks " + symbol + ": " + loaderReason());
  return found;
}

}  // namespace kivo::platform
