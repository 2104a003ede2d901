// A system library loaded when a feature first needs it rather than at start, so that a session
// which never uses the feature never maps the library or what it depends on. Each backend
// implements it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kivo::platform {

class SharedLibrary {
 public:
  // Loads the system's library `name` of major version `majorVersion` (for "curl", 4: libcurl.so.4
  // on Linux). Throws std::runtime_error naming the library and the system's reason when it cannot
  // be loaded. The library stays loaded for the rest of the process.
  SharedLibrary(std::string_view name, int majorVersion);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The function `symbol` of the library; throws std::runtime_error when the library lacks it.
  template <typename Function>
  Function function(const char* symbol) const {
    return reinterpret_cast<Function>(address(symbol));
  }

  const std::string& fileName() const { return fileName_; }

 private:
  void* address(const char* symbol) const;

  std::string fileName_;
  void* handle_;
};

}  // namespace kivo::platform
