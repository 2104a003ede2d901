/*
 * Tests opening the profile folder: where it comes from (an environment variable or the user data
 * folder), how it is created and locked, and which leftovers of interrupted writes are removed at
 * start. The Environment helper changes variables for one test and restores them when it goes out
 * of scope, so no setting leaks into other tests. Each profile returned by openProfile holds the
 * folder's lock for as long as it lives.
 */
#include "profile/profile_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <set>

#include "temp_folder.h"

namespace kivo::profile {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Sets or removes environment variables for one test and restores them afterwards.
class Environment {
 public:
  // Each call saves the variable's previous value, or its absence, before setting or unsetting it.
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Restores in reverse order, so a variable set twice ends with the value it had before the first
  // set.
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
  // The .. segment is resolved, so a/b/../b/Tarvo becomes a/b/Tarvo, and the missing folders a and
  // b are created.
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
  // Releasing the first profile frees the lock, so opening again succeeds.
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
  // An empty value and a path beneath a regular file both end the start with StartupFailure.
  for (std::string value : {std::string(), (scratch.path() / "file" / "Tarvo").string()}) {
    Environment environment;
    environment.set(kDataFolderVariable, value.c_str());
    EXPECT_THROW(openProfile(), StartupFailure) << "TARVO_DATA_DIR=" << value;
  }
}

TEST(ProfileFolder, CreatesAPrivateFolderAndLockFile) {
  TempFolder scratch;
  Environment environment;
  environment.set(kDataFolderVariable, (scratch.path() / "new" / "Tarvo").c_str());
  // A zero umask leaves the modes exactly as the code requests them: 0700 for created folders and
  // 0600 for the lock file.
  mode_t saved = ::umask(0);
  auto profile = openProfile();
  ::umask(saved);
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(scratch.path() / "new"), fs::perms::owner_all);
  EXPECT_EQ(mode(profile->dataFolder), fs::perms::owner_all);
  EXPECT_EQ(mode(profile->dataFolder / kLockFileName),
            fs::perms::owner_read | fs::perms::owner_write);
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Temporaries of atomic writes that a crash interrupted (the host's *.partial and the interface's
// *.json.tmp) are removed at start; the interface's own files, look-alikes and anything behind a
// link that leads out stay.
TEST(ProfileFolder, RemovesTemporariesThatInterruptedWritesLeft) {
  TempFolder data, outside;
  // The stale suffix is a dot, twelve lowercase letters and digits, then .partial. The uppercase
  // and shorter variants below are look-alikes that must stay.
  const std::string stale = ".k3j5h7g9f1d2.partial";
  for (const char* folder : {"graphs", "backups", "deleted-graphs", "webview-cache"})
    fs::create_directory(data.path() / folder);
  for (std::string name :
       {"journal.json" + stale, "preferences.json" + stale, "graphs/a.json" + stale,
        "graphs/a.json.tmp" + stale, "backups/1.json" + stale, "deleted-graphs/g.json" + stale,
        std::string("journal.json"), std::string("journal.json.tmp"), std::string("graphs/a.json"),
        std::string("graphs/a.json.tmp"), std::string("deleted-graphs/b.json.tmp"),
        std::string("backups/.json.tmp"), std::string("graphs/a.tmp"), std::string("notes.partial"),
        std::string("journal.json.K3J5H7G9F1D2.partial"), std::string("journal.json.k3j5.partial"),
        "webview-cache/x" + stale})
    data.writeFile(name, "x");
  fs::create_directory(data.path() / ("folder" + stale));
  fs::create_directory_symlink(outside.path(), data.path() / "backups" / "out.json");
  outside.writeFile("1.json" + stale, "x");
  Environment environment;
  environment.set(kDataFolderVariable, data.path().c_str());
  auto profile = openProfile();
  // At the top level, journal.json.tmp and the stale files are removed. journal.json,
  // notes.partial, the look-alikes and a folder with the stale name all stay.
  EXPECT_EQ(
      namesIn(data.path()),
      (std::set<std::string>{"graphs", "backups", "deleted-graphs", "webview-cache", "journal.json",
                             "notes.partial", "journal.json.K3J5H7G9F1D2.partial",
                             "journal.json.k3j5.partial", "folder" + stale, kLockFileName}));
  EXPECT_EQ(namesIn(data.path() / "graphs"), (std::set<std::string>{"a.json", "a.tmp"}));
  // A .json.tmp with nothing before it stays. The link out.json is not followed, so the stale file
  // in the outside folder survives.
  EXPECT_EQ(namesIn(data.path() / "backups"), (std::set<std::string>{"out.json", ".json.tmp"}));
  EXPECT_TRUE(fs::is_empty(data.path() / "deleted-graphs"));
  // The webview-cache folder is not cleaned.
  EXPECT_EQ(namesIn(data.path() / "webview-cache"), std::set<std::string>{"x" + stale});
  EXPECT_EQ(namesIn(outside.path()), std::set<std::string>{"1.json" + stale});
}

}  // namespace
}  // namespace kivo::profile
