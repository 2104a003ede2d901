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
#include <functional>
#include <optional>
#include <thread>

#include "json.h"
#include "platform/interface/process.h"
#include "portable_update/interrupted_swap.h"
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

// A child that has ended but is not reaped yet: a zombie until the caller waits for it.
pid_t zombieProcess() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  siginfo_t info{};
  ::waitid(P_PID, child, &info, WEXITED | WNOWAIT);
  return child;
}

// The exit status, or -1 when the process was killed.
int exitStatusOf(pid_t process) {
  int status = 0;
  ::waitpid(process, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct ScriptRun {
  // Called with the script's process id before its first line runs.
  std::function<void(int scriptPid)> beforeStart;
  // A folder searched for commands before the usual PATH.
  std::optional<fs::path> commandsFirst{};
};

// Runs the script as the program does and waits for its exit status (-1 when it was killed).
int runScript(const fs::path& script, const fs::path& target, const fs::path& staged, int pid,
              const ScriptRun& run = {}) {
  std::string processId = std::to_string(pid);
  int go[2];
  if (::pipe(go) != 0) return -2;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(go[1]);
    char ready;
    if (::read(go[0], &ready, 1) != 1) ::_exit(126);
    ::close(go[0]);
    if (run.commandsFirst)
      ::setenv("PATH", (run.commandsFirst->string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::execl("/bin/sh", "/bin/sh", script.c_str(), target.c_str(), staged.c_str(), processId.c_str(),
            nullptr);
    ::_exit(127);
  }
  ::close(go[0]);
  if (run.beforeStart) run.beforeStart(child);
  (void)!::write(go[1], "g", 1);
  ::close(go[1]);
  return exitStatusOf(child);
}

// Waits, within a bound, for a file a detached program writes.
bool appears(const fs::path& file) {
  for (int i = 0; i < 200 && !fs::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return fs::exists(file);
}

class SwapScriptTest : public ::testing::Test {
 protected:
  // A folder name the shell would split or expand if a path were ever quoted into the script.
  SwapScriptTest() { useFolder("my $HOME 'apps' *"); }

  // A fresh program folder holding the old program, and a fresh script.
  void useFolder(const std::string& name) {
    folder_ = temp_.path() / name;
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    writeProgram(target(), kOld);
    writeBytes(script(), std::string(kSwapScript));
  }

  fs::path script() const { return temp_.path() / "kivo-update.sh"; }
  fs::path target() const { return folder_ / "kivo"; }
  fs::path staged() const { return folder_ / "kivo.update-77"; }
  fs::path backupOf(int pid) const { return folder_ / ("kivo.kivo-backup-" + std::to_string(pid)); }

  // Backups are regular files named after the program; a planted link is not one.
  std::vector<std::string> backupFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().starts_with("kivo.kivo-backup-") &&
          entry.is_regular_file() && !entry.is_symlink())
        names.push_back(entry.path().filename().string());
    return names;
  }

  // A command of this name found first on PATH: the real one runs, then the script that called
  // it is killed.
  fs::path killingAfter(const std::string& command) {
    fs::path folder = temp_.path() / "commands";
    fs::create_directories(folder);
    writeProgram(folder / command, "#!/bin/sh\n/bin/" + command +
                                       " \"$@\"\nstatus=$?\nkill -KILL \"$PPID\"\nexit $status\n");
    return folder;
  }

  // Programs that note, in the folder they were started from, that they started (their sleep is
  // never a command a test put first on PATH).
  static constexpr const char* kOld = "#!/bin/sh\n: > old.started\nexec /bin/sleep 2\n";
  static constexpr const char* kNew = "#!/bin/sh\n: > new.started\nexec /bin/sleep 2\n";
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
  EXPECT_EQ(backupFiles(), std::vector<std::string>{});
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
    useFolder("program");
    c.arrange();
    int pid = endedProcessId();
    EXPECT_EQ(runScript(script(), target(), staged(), pid), kSwapRolledBack);
    EXPECT_EQ(readBytes(target()), kOld);
    EXPECT_TRUE(appears(folder_ / "old.started"));
    EXPECT_EQ(fs::exists(folder_ / "new.started"), c.newStarted);
    EXPECT_EQ(backupFiles(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(script()));
  }
}

// Each case once left the old program in place or the folder in disorder; each now ends with the
// release in place and started, and nothing else changed.
TEST_F(SwapScriptTest, SwapsDespiteAZombieALinkAtTheBackupANewlineInTheFolderAndOpenDescriptors) {
  fs::path elsewhere = temp_.path() / "elsewhere";
  std::vector<int> planted;
  const std::string reportingDescriptors = [&] {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);  // inherited by every child, as WebKit's descriptors are
    planted = {ends[0], ends[1]};
    return "#!/bin/sh\nfor fd in " + std::to_string(ends[0]) + " " + std::to_string(ends[1]) +
           "; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > new.fds\n: > new.started\n"
           "exec /bin/sleep 2\n";
  }();
  struct Case {
    std::string name;
    std::string folder;
    std::string release;
    std::function<int()> run;  // the swap's exit status
    std::function<void()> verify;
  };
  std::vector<Case> cases = {
      {"the ended program is a zombie nobody reaped", "program", kNew,
       [&] {
         pid_t zombie = zombieProcess();
         int status = runScript(script(), target(), staged(), zombie);
         ::waitpid(zombie, nullptr, 0);
         return status;
       },
       [] {}},
      {"a link to another folder is planted at every name the backup could take", "program", kNew,
       [&] {
         fs::create_directories(elsewhere);
         int pid = endedProcessId();
         return runScript(script(), target(), staged(), pid, {[&](int scriptPid) {
                            fs::create_directory_symlink(elsewhere, backupOf(pid));
                            fs::create_directory_symlink(elsewhere, backupOf(scriptPid));
                          }});
       },
       [&] { EXPECT_TRUE(fs::is_empty(elsewhere)); }},
      {"the program folder's name ends in a newline", "my $HOME 'apps' *\n", kNew,
       [&] { return runScript(script(), target(), staged(), endedProcessId()); }, [] {}},
      {"hard links are not supported where the program lives", "program", kNew,
       [&] {
         fs::path commands = temp_.path() / "no-links";
         fs::create_directories(commands);
         writeProgram(commands / "ln",
                      "#!/bin/sh\necho 'ln: Operation not permitted' >&2\nexit 1\n");
         return runScript(script(), target(), staged(), endedProcessId(), {nullptr, commands});
       },
       [] {}},
      {"the program has descriptors open without close-on-exec", "program", reportingDescriptors,
       [&] {
         return exitStatusOf(
             platform::startDetached({"/bin/sh", script().string(), target().string(),
                                      staged().string(), std::to_string(endedProcessId())}));
       },
       [&] { EXPECT_EQ(readBytes(folder_ / "new.fds"), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useFolder(c.folder);
    writeProgram(staged(), c.release);
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(readBytes(target()), c.release);
    EXPECT_TRUE(appears(folder_ / "new.started"));
    EXPECT_FALSE(fs::exists(folder_ / "old.started"));
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_EQ(backupFiles(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(script()));
    c.verify();
  }
  for (int descriptor : planted) ::close(descriptor);
}

// Killed after any of its steps, the script leaves a program at the path; the next start of the
// program then finds the half-done swap and finishes it (the release stays) or undoes it (the old
// program stays), leaving no backup.
TEST_F(SwapScriptTest, KilledAfterAnyStepItLeavesAProgramAtThePathForTheNextStartToTidy) {
  struct Case {
    std::string step;
    std::string command;  // the script is killed as soon as this command has run
    std::string atThePath;
    bool stagedLeft, backupLeft;
  };
  std::vector<Case> cases = {
      {"the backup link", "ln", kOld, true, true},
      {"the rename", "mv", kNew, false, true},
      {"the start of the release, while it waits to see it run", "sleep", kNew, false, true},
      {"the backup's removal", "rm", kNew, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("killed after " + c.step);
    useFolder("program");
    fs::remove_all(temp_.path() / "commands");
    writeProgram(staged(), kNew);
    ScriptRun run{nullptr, killingAfter(c.command)};
    EXPECT_EQ(runScript(script(), target(), staged(), endedProcessId(), run), -1);
    EXPECT_EQ(readBytes(target()), c.atThePath);
    EXPECT_TRUE((fs::status(target()).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(fs::exists(staged()), c.stagedLeft);
    EXPECT_EQ(backupFiles().empty(), !c.backupLeft);

    finishInterruptedSwaps([this] { return target(); });
    EXPECT_EQ(readBytes(target()), c.atThePath);
    EXPECT_EQ(fs::exists(staged()), c.stagedLeft);
    EXPECT_EQ(backupFiles(), std::vector<std::string>{});
  }
}

// The next start leaves a backup to a script that still runs, and clears one whose script is
// gone, a zombie included; what only looks like a backup is left alone or, for a link, removed
// without touching what it points to.
TEST_F(SwapScriptTest, TheNextStartLeavesABackupToItsRunningScriptAndClearsTheRest) {
  pid_t running = ::fork();
  if (running == 0) {
    ::pause();
    ::_exit(0);
  }
  pid_t zombie = zombieProcess();
  int ended = endedProcessId();
  writeBytes(temp_.path() / "victim", "keep");
  struct Case {
    std::string name;
    std::function<fs::path()> plant;
    bool kept;
  };
  std::vector<Case> cases = {
      {"script still running",
       [&] {
         fs::create_hard_link(target(), backupOf(running));
         return backupOf(running);
       },
       true},
      {"script a zombie",
       [&] {
         fs::create_hard_link(target(), backupOf(zombie));
         return backupOf(zombie);
       },
       false},
      {"script ended",
       [&] {
         fs::copy_file(target(), backupOf(ended));
         return backupOf(ended);
       },
       false},
      {"a link under a backup's name",
       [&] {
         fs::create_symlink(temp_.path() / "victim", backupOf(ended));
         return backupOf(ended);
       },
       false},
      {"a folder under a backup's name",
       [&] {
         fs::create_directory(backupOf(ended));
         return backupOf(ended);
       },
       true},
      {"a name not ending in a process id",
       [&] {
         fs::copy_file(target(), folder_ / "kivo.kivo-backup-12x");
         return folder_ / "kivo.kivo-backup-12x";
       },
       true},
      {"another program's backup",
       [&] {
         fs::copy_file(target(), folder_ / ("other.kivo-backup-" + std::to_string(ended)));
         return folder_ / ("other.kivo-backup-" + std::to_string(ended));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useFolder("program");
    fs::path planted = c.plant();
    finishInterruptedSwaps([this] { return target(); });
    EXPECT_EQ(fs::exists(fs::symlink_status(planted)), c.kept);
    EXPECT_EQ(readBytes(target()), kOld);
    EXPECT_EQ(readBytes(temp_.path() / "victim"), "keep");
  }
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  ::waitpid(zombie, nullptr, 0);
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
  Json manifest = {{"version", "2.1.0"},
                   {"platforms",
                    {{"linux-x86_64",
                      {{"url", server.location() + path},
                       {"signature", key.sign(release, "Kivo 2.1.0 linux-x86_64")}}}}}};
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

// Started again after its swap script was killed, the real program clears the backup left behind.
TEST_F(BridgeUpdateTest, TheNextStartClearsTheBackupOfAKilledSwap) {
  TempFolder temp;
  fs::path program = temp.path() / "program";
  fs::create_directories(program);
  fs::path executable = program / "kivo-bridge";
  fs::copy_file(KIVO_BRIDGE_PATH, executable);
  fs::path backup = program / ("kivo-bridge.kivo-backup-" + std::to_string(endedProcessId()));
  fs::create_hard_link(executable, backup);
  ::setenv("TARVO_DATA_DIR", (temp.path() / "data").c_str(), 1);

  Bridge bridge = start(executable);
  std::fclose(bridge.in);  // the bridge ends at the end of its input
  int status = 0;
  ::waitpid(bridge.pid, &status, 0);
  std::fclose(bridge.out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_EQ(readBytes(executable), readBytes(KIVO_BRIDGE_PATH));
}

}  // namespace
}  // namespace kivo::update
