#include "profile/profile_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "temp_folder.h"

namespace kivo::profile {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sets or removes environment variables for one test and restores them afterwards.
class Environment {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1)
                 : ::unsetenv(it->first.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ProfileFolder, CreatesTheOverriddenFolderWithItsParentsAndLocksIt) {
  TempFolder scratch;
  Environment environment;
  fs::path wanted = scratch.path() / "a" / "b" / ".." / "b" / "Tarvo";
  environment.set(kDataFolderVariable, wanted.c_str());
  auto profile = openProfile();
  EXPECT_EQ(profile->dataFolder, scratch.path() / "a" / "b" / "Tarvo");
  EXPECT_TRUE(profile->environmentOverride);
  EXPECT_TRUE(fs::exists(profile->dataFolder / kLockFileName));
  try {
    openProfile();
    ADD_FAILURE() << "a second lock of the same folder was granted";
  } catch (const StartupFailure& failure) {
    EXPECT_STREQ(failure.what(), kAlreadyOpen);
  }
  profile.reset();
  EXPECT_NO_THROW(openProfile());
}

TEST(ProfileFolder, DefaultsToTarvoInTheUserDataFolder) {
  TempFolder scratch;
  Environment environment;
  environment.set(kDataFolderVariable, nullptr);
  environment.set("XDG_DATA_HOME", scratch.path().c_str());
  auto profile = openProfile();
  EXPECT_EQ(profile->dataFolder, scratch.path() / "Tarvo");
  EXPECT_FALSE(profile->environmentOverride);
}

TEST(ProfileFolder, AnEmptyOrUnusableOverrideEndsTheStart) {
  TempFolder scratch;
  scratch.writeFile("file", "");
  for (std::string value : {std::string(), (scratch.path() / "file" / "Tarvo").string()}) {
    Environment environment;
    environment.set(kDataFolderVariable, value.c_str());
    EXPECT_THROW(openProfile(), StartupFailure) << "TARVO_DATA_DIR=" << value;
  }
}

}  // namespace
}  // namespace kivo::profile
