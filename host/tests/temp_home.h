// A temporary home: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a fresh folder for the
// test's lifetime and are put back afterwards, so no test touches the real home.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "temp_folder.h"

namespace kivo::testing {

class TempHome {
 public:
  TempHome() {
    set("HOME", home_.path());
    set("XDG_CONFIG_HOME", home_.path() / ".config");
    set("XDG_DATA_HOME", home_.path() / ".local" / "share");
  }
  ~TempHome() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  const std::filesystem::path& path() const { return home_.path(); }
  std::filesystem::path config() const { return home_.path() / ".config"; }

  void set(const std::string& name, const std::filesystem::path& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  TempFolder home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace kivo::testing
