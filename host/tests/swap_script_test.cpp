// The swap script run by /bin/sh on stand-in programs, and the whole update in the real
// kivo-bridge: check, download and install end the program, and the release takes its place.
#include "portable_update/swap_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "json.h"
#include "platform/interface/process.h"
#include "release_server.h"
#include "temp_folder.h"

namespace kivo::update {
namespace {
namespace fs = std::filesystem;
using testing::readBytes;
using testing::TempFolder;
using testing::writeBytes;

void writeProgram(const fs::path& file, const std::string& text) {
  writeBytes(file, text);
  fs::permissions(file, fs::perms::owner_all);
}

// The id of a process that has ended and been reaped.
int endedProcessId() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Runs the script as the program does and waits for its exit status.
int runScript(const fs::path& script, const fs::path& target, const fs::path& staged, int pid) {
  std::string processId = std::to_string(pid);
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "/bin/sh", script.c_str(), target.c_str(), staged.c_str(), processId.c_str(),
            nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits, within a bound, for a file a detached program writes.
bool appears(const fs::path& file) {
  for (int i = 0; i < 200 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(file);
}

class SwapScriptTest : public ::testing::Test {
 protected:
  SwapScriptTest() {
    // A folder name the shell would split or expand if a path were ever quoted into the script.
    folder_ = temp_.path() / "my $HOME 'apps' *";
    fs::create_directory(folder_);
    writeBytes(script(), std::string(kSwapScript));
    writeProgram(target(), kOld);
  }
  fs::path script() const { return temp_.path() / "kivo-update.sh"; }
  fs::path target() const { return folder_ / "kivo"; }
  fs::path staged() const { return folder_ / "kivo.update-77"; }
  fs::path backup(int pid) const { return folder_ / ("kivo.kivo-backup-" + std::to_string(pid)); }

  // Programs that note, in the folder they were started from, that they started.
  static constexpr const char* kOld = "#!/bin/sh\n: > old.started\nexec sleep 2\n";
  static constexpr const char* kNew = "#!/bin/sh\n: > new.started\nexec sleep 2\n";
  static constexpr const char* kNewFailing = "#!/bin/sh\n: > new.started\nexit 3\n";

  TempFolder temp_;
  fs::path folder_;
};

TEST_F(SwapScriptTest, ReplacesTheEndedProgramStartsTheNewOneAndCleansUp) {
  writeProgram(staged(), kNew);
  int pid = endedProcessId();
  EXPECT_EQ(runScript(script(), target(), staged(), pid), 0);
  EXPECT_EQ(readBytes(target()), kNew);
  EXPECT_TRUE(fs::exists(folder_ / "new.started"));
  EXPECT_FALSE(fs::exists(folder_ / "old.started"));
  EXPECT_FALSE(fs::exists(staged()));
  EXPECT_FALSE(fs::exists(backup(pid)));
  EXPECT_FALSE(fs::exists(script()));
}

// A failed step restores the old program and starts it again: exit 11, nothing left behind.
TEST_F(SwapScriptTest, AFailedSwapRestoresAndRestartsTheOldProgram) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    bool newStarted;
  };
  std::vector<Case> cases = {
      {"the new program ends at once", [&] { writeProgram(staged(), kNewFailing); }, true},
      {"the staged file is gone", [] {}, false},
      {"the staged file cannot be run", [&] { writeBytes(staged(), kNew); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(script(), std::string(kSwapScript));
    writeProgram(target(), kOld);
    c.arrange();
    int pid = endedProcessId();
    EXPECT_EQ(runScript(script(), target(), staged(), pid), kSwapRolledBack);
    EXPECT_EQ(readBytes(target()), kOld);
    EXPECT_TRUE(appears(folder_ / "old.started"));
    EXPECT_EQ(fs::exists(folder_ / "new.started"), c.newStarted);
    EXPECT_FALSE(fs::exists(backup(pid)));
    EXPECT_FALSE(fs::exists(script()));
    fs::remove(folder_ / "old.started");
    fs::remove(folder_ / "new.started");
    fs::remove(staged());
  }
}

// Takes the full 40 seconds of waiting.
TEST_F(SwapScriptTest, GivesUpWithoutChangesWhenTheProgramDoesNotEnd) {
  writeProgram(staged(), kNew);
  pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  int status = runScript(script(), target(), staged(), running);
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  EXPECT_EQ(status, kSwapWaitedTooLong);
  EXPECT_EQ(readBytes(target()), kOld);
  EXPECT_EQ(readBytes(staged()), kNew);
  EXPECT_FALSE(fs::exists(folder_ / "new.started"));
  EXPECT_FALSE(fs::exists(script()));
}

// The script goes to this user's private runtime folder as a fresh 0700 file; a link planted under
// its name is replaced, never followed.
TEST(PrivateScript, IsAFreshOwnerOnlyFileThatNeverFollowsALink) {
  TempFolder temp;
  ::setenv("XDG_RUNTIME_DIR", temp.path().c_str(), 1);
  fs::path folder = temp.path() / "life.kivo.desktop";
  fs::create_directory(folder);
  writeBytes(temp.path() / "victim", "keep");
  fs::create_symlink(temp.path() / "victim", folder / "kivo-update-1.sh");

  fs::path script = platform::writePrivateScript("kivo-update-1.sh", "echo swap\n");
  EXPECT_EQ(script, folder / "kivo-update-1.sh");
  EXPECT_EQ(readBytes(temp.path() / "victim"), "keep");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(script)));
  EXPECT_EQ(fs::status(script).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(readBytes(script), "echo swap\n");
}

// The real kivo-bridge, copied into a folder of its own, updates itself to a signed release.
class BridgeUpdateTest : public ::testing::Test {
 protected:
  struct Bridge {
    pid_t pid;
    FILE* in;
    FILE* out;
  };

  Bridge start(const fs::path& executable) {
    int toChild[2], fromChild[2];
    EXPECT_EQ(::pipe(toChild), 0);
    EXPECT_EQ(::pipe(fromChild), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::dup2(toChild[0], 0);
      ::dup2(fromChild[1], 1);
      ::close(toChild[1]);
      ::close(fromChild[0]);
      ::execl(executable.c_str(), executable.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    return {child, ::fdopen(toChild[1], "w"), ::fdopen(fromChild[0], "r")};
  }

  // Sends one command and reads lines until its answer; events on the way are collected.
  Json ask(Bridge& bridge, int id, const std::string& command) {
    std::fprintf(bridge.in, "%s\n", Json{{"id", id}, {"command", command}}.dump().c_str());
    std::fflush(bridge.in);
    char* line = nullptr;
    size_t size = 0;
    Json answer;
    while (::getline(&line, &size, bridge.out) > 0) {
      Json value = Json::parse(line);
      if (value.contains("event")) {
        events_.push_back(value);
        continue;
      }
      answer = value;
      break;
    }
    std::free(line);
    return answer;
  }

  std::vector<Json> events_;
};

TEST_F(BridgeUpdateTest, CheckDownloadAndInstallReplaceTheProgramWithTheRelease) {
  TempFolder temp;
  testing::ReleaseServer server(temp.path());
  testing::SigningKey key(temp.path(), "release");
  fs::path program = temp.path() / "program";
  fs::create_directories(program);
  fs::path executable = program / "kivo-bridge";
  fs::copy_file(KIVO_BRIDGE_PATH, executable);
  fs::path release = temp.path() / "Kivo_2.1.0_x86_64";
  fs::copy_file(KIVO_FAKE_RELEASE_PATH, release);
  std::string path = "/releases/download/v2.1.0/Kivo_2.1.0_x86_64";
  server.serve(path, {200, readBytes(release)});
  Json manifest = {
      {"version", "2.1.0"},
      {"platforms",
       {{"linux-x86_64", {{"url", server.location() + path}, {"signature", key.sign(release)}}}}}};
  server.serve("/releases/latest/download/latest.json", {200, manifest.dump()});
  fs::path runtime = temp.path() / "runtime";
  fs::create_directory(runtime);
  ::setenv("TARVO_DATA_DIR", (temp.path() / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("KIVO_RELEASE_LOCATION", server.location().c_str(), 1);
  ::setenv("KIVO_UPDATE_PUBLIC_KEY", key.publicKey().c_str(), 1);
  ::setenv("KIVO_UPDATE_TEST_CA", server.certificateAuthority().c_str(), 1);

  Bridge bridge = start(executable);
  EXPECT_EQ(ask(bridge, 1, "check_portable_update")["result"]["version"], "2.1.0");
  Json downloaded = ask(bridge, 2, "download_portable_update");
  EXPECT_EQ(downloaded["result"]["size"], fs::file_size(release)) << downloaded;
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_[0]["payload"]["event"], "Started");
  EXPECT_EQ(ask(bridge, 3, "install_portable_update"),
            (Json{{"id", 3}, {"ok", true}, {"result", nullptr}}));
  // The bridge ends by itself 700 ms after the install started.
  int status = 0;
  ::waitpid(bridge.pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_TRUE(appears(program / "fake-release.started"));
  // The script deletes itself once it is done.
  for (int i = 0; i < 100 && !fs::is_empty(runtime / "life.kivo.desktop"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::is_empty(runtime / "life.kivo.desktop"));
  EXPECT_EQ(readBytes(executable), readBytes(release));
  EXPECT_TRUE(fs::status(executable).permissions() == fs::status(KIVO_BRIDGE_PATH).permissions());
  for (const auto& entry : fs::directory_iterator(program))
    EXPECT_TRUE(entry.path().filename() == "kivo-bridge" ||
                entry.path().filename() == "fake-release.started")
        << entry.path();
  FILE* version = ::popen(("'" + executable.string() + "' --version").c_str(), "r");
  char text[64] = {};
  std::fgets(text, sizeof text, version);
  ::pclose(version);
  EXPECT_STREQ(text, "Kivo 9.9.9\n");
  std::fclose(bridge.in);
  std::fclose(bridge.out);
}

}  // namespace
}  // namespace kivo::update
