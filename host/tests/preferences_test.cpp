/*
 * Tests the preferences commands against a temporary home and data folder: reading the stored
 * flags, checking and storing new ones, and keeping the autostart entry and desktop shortcut in
 * line with them. The fixture reads the executable path through a lambda at each call, so a test
 * can move the program between commands. A table tests parsing on its own, and another table tests
 * configure requests against the file and autostart entry expected afterwards. Later tests cover
 * quoting in Exec lines, the desktop folder named by user-dirs, a data folder set by the
 * environment, a failed write, and the command table that dispatches these commands in the
 * background.
 */
#include "system/preferences.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <mutex>

#include "lib/background.h"
#include "system/system_commands.h"
#include "temp_folder.h"
#include "temp_home.h"

namespace kivo::system {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::TempHome;

// Throws the message of a failing call, or "" when it succeeds.
template <class Work>
std::string failureOf(Work&& work) {
  try {
    work();
    return "";
  } catch (const std::exception& error) {
    return error.what();
  }
}

class PreferencesTest : public ::testing::Test {
 protected:
  // Every command stores and reads its file in this temporary data folder.
  PreferencesTest() { profile_.dataFolder = data_.path(); }

  Json answer() { return preferencesAnswer(context_); }
  Json configure(const Json& data) { return system::configure(context_, data); }
  std::string stored() const { return data_.readFile(kPreferencesFile); }
  fs::path autostartEntry() const {
    return home_.config() / "autostart" / "life.kivo.desktop.desktop";
  }
  fs::path desktop() const { return home_.path() / "Desktop"; }

  TempHome home_;
  TempFolder data_;
  TempFolder programs_;  // a folder the user placed the program in
  profile::ProfileState profile_;
  fs::path executable_ = "/opt/kivo/kivo";
  // context_ holds a reference to profile_ and a lambda that reads executable_, so it must stay
  // declared after both, because members are built in declaration order.
  PreferenceContext context_{profile_, [this] { return executable_; }};
};

TEST_F(PreferencesTest, WithoutAFileAnswersTheDefaultsAndTheInstallation) {
  executable_ = programs_.path() / "kivo";
  // Without a file, the answer reports the defaults plus the platform, data path and executable,
  // and writes no file.
  EXPECT_EQ(answer(), Json::parse(R"({"initialized":false,"autoStart":false,"tray":false,
      "autoUpdates":false,"desktopShortcutExists":false,"desktopShortcutMatches":false,
      "platform":"linux","portable":false,"dataPath":)" +
                                  Json(data_.path().string()).dump() + R"(,"executable":)" +
                                  Json(executable_.string()).dump() + "}"));
  EXPECT_FALSE(fs::exists(data_.path() / kPreferencesFile));
}

struct ReadCase {
  std::string text;
  std::string expected;  // the stored form read back, or the failure's start
};

// `portable` set means the interface offers no self-update: the system's copies and copies in a
// folder that cannot be written are updated the way they were installed.
TEST_F(PreferencesTest, PortableIsSetForCopiesThatDoNotUpdateThemselves) {
  struct Case {
    fs::path executable;
    bool portable;
  };
  // A copy in a writable folder updates itself. Copies under /usr, and one whose folder does not
  // exist, are reported as portable.
  const Case cases[] = {
      {programs_.path() / "kivo", false},
      {"/usr/bin/kivo", true},
      {"/usr/local/bin/kivo", true},
      {"/usr/kivo", true},
      {programs_.path() / "missing" / "kivo", true},
  };
  for (const Case& each : cases) {
    executable_ = each.executable;
    EXPECT_EQ(answer()["portable"], each.portable) << each.executable;
  }
}

class PreferenceReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PreferenceReading, KeepsOnlyTheKnownKeysOfTheirType) {
  const auto& c = GetParam();
  // Throwing the serialized text lets one prefix check cover both outcomes: the stored form on
  // success, or the start of the parse failure.
  std::string result =
      failureOf([&] { throw std::runtime_error(serializePreferences(parsePreferences(c.text))); });
  EXPECT_EQ(result.substr(0, c.expected.size()), c.expected) << c.text;
}

const std::string kDefaults = R"({
  "initialized": false,
  "autoStart": false,
  "tray": false,
  "autoUpdates": false
})";

// Values of the wrong type and unknown keys are dropped, and anything that is not an object reads
// as the defaults. shortcutTarget is kept only as a string, and is written last. Text that does
// not parse, or a byte such as \xff that is not UTF-8, fails with the damage message.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferenceReading,
    ::testing::Values(
        ReadCase{R"({"autoStart":"true","extra":1})", kDefaults}, ReadCase{R"([true])", kDefaults},
        ReadCase{"null", kDefaults}, ReadCase{R"({"shortcutTarget":5,"tray":1})", kDefaults},
        ReadCase{R"({"autoUpdates":true,"tray":true,"initialized":true,"shortcutTarget":"/k"})",
                 R"({
  "initialized": true,
  "autoStart": false,
  "tray": true,
  "autoUpdates": true,
  "shortcutTarget": "/k"
})"},
        ReadCase{"", "Повреждены настройки приложения: [json.exception.parse_error"},
        ReadCase{R"({"tray":true)", "Повреждены настройки приложения: [json.exception.parse_error"},
        ReadCase{"{\"shortcutTarget\":\"\xff\"}", "Повреждены настройки приложения: "}));

struct ConfigureCase {
  Json data;
  std::string failure;
  Json stored;  // the flags in the file afterwards; null when no file
  bool autostartEntry;
};

class Configuring : public PreferencesTest, public ::testing::WithParamInterface<ConfigureCase> {};

// A null expected value means the request must leave no preferences file at all.
TEST_P(Configuring, StoresCheckedFlagsAndKeepsTheEntryInLine) {
  const auto& c = GetParam();
  EXPECT_EQ(failureOf([&] { configure(c.data); }), c.failure);
  if (c.stored.is_null())
    EXPECT_FALSE(fs::exists(data_.path() / kPreferencesFile));
  else
    EXPECT_EQ(Json::parse(stored()), c.stored);
  EXPECT_EQ(fs::exists(autostartEntry()), c.autostartEntry);
}

Json flags(bool autoStart, bool tray, bool autoUpdates) {
  return {{"initialized", true},
          {"autoStart", autoStart},
          {"tray", tray},
          {"autoUpdates", autoUpdates}};
}

// In this table tray is stored true only together with autoStart. A shortcut value that is not
// true is ignored without error. Any flag of the wrong type fails the whole request before
// anything is written.
INSTANTIATE_TEST_SUITE_P(
    Table, Configuring,
    ::testing::Values(
        ConfigureCase{{{"tray", true}}, "", flags(false, false, false), false},
        ConfigureCase{{{"autoStart", true}, {"tray", true}}, "", flags(true, true, false), true},
        ConfigureCase{
            {{"autoUpdates", true}, {"shortcut", "yes"}}, "", flags(false, false, true), false},
        ConfigureCase{{{"autoStart", "true"}}, kInvalidSetting, nullptr, false},
        ConfigureCase{{{"autoStart", true}, {"tray", 1}}, kInvalidSetting, nullptr, false},
        ConfigureCase{{{"autoUpdates", nullptr}}, kInvalidSetting, nullptr, false}));

// Configure with no flags still rewrites the file: the wrong-typed autoStart and the unknown theme
// are dropped, autoUpdates is kept, and initialized is set.
TEST_F(PreferencesTest, ConfigureDropsUnknownKeysAndAnswersLikePreferences) {
  data_.writeFile(kPreferencesFile, R"({"autoStart":"yes","theme":"dark","autoUpdates":true})");
  Json configured = configure(Json::object());
  EXPECT_EQ(Json::parse(stored()), flags(false, false, true));
  EXPECT_EQ(configured, answer());
}

// Both commands refuse a file that does not parse and leave it byte for byte, so the damage is not
// overwritten with defaults.
TEST_F(PreferencesTest, ADamagedFileBlocksBothCommandsAndStaysAsItWas) {
  data_.writeFile(kPreferencesFile, "{\"autoStart\": tru");
  for (auto run : {std::function<void()>([&] { answer(); }), std::function<void()>([&] {
                     configure({{"autoStart", true}});
                   })}) {
    EXPECT_EQ(failureOf(run).rfind("Повреждены настройки приложения: ", 0), 0u);
  }
  EXPECT_EQ(stored(), "{\"autoStart\": tru");
  EXPECT_FALSE(fs::exists(autostartEntry()));
}

// Reads the Exec line back the way desktop environments do: string unescaping, shell-like
// argument splitting, then "%%" as a literal "%".
std::vector<std::string> execArguments(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  char* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  int count = 0;
  char** argv = nullptr;
  EXPECT_TRUE(exec && g_shell_parse_argv(exec, &count, &argv, nullptr));
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    std::string argument = argv[i];
    // Erasing one % and stepping past the other turns each %% into %, for example 100%%x into
    // 100%x, without joining an adjacent %.
    for (size_t at = 0; (at = argument.find("%%", at)) != std::string::npos; ++at)
      argument.erase(at, 1);
    arguments.push_back(argument);
  }
  g_strfreev(argv);
  g_free(exec);
  return arguments;
}

TEST_F(PreferencesTest, AutostartEntryStartsThisExecutableInTheBackgroundAndGoesAway) {
  // The path carries a space, quotes, $HOME, backticks, % and a backslash. All of them must
  // survive the Exec line as one argument.
  executable_ = "/opt/Ki vo/\"$HOME\" `x` 100%\\bin/kivo";
  configure({{"autoStart", true}});
  EXPECT_EQ(execArguments(autostartEntry()),
            (std::vector<std::string>{executable_.string(), "--background"}));
  configure({{"autoStart", false}});
  EXPECT_FALSE(fs::exists(autostartEntry()));
  // Turning autostart off when no entry exists is not an error.
  EXPECT_EQ(failureOf([&] { configure({{"autoStart", false}}); }), "");
}

TEST_F(PreferencesTest, ShortcutMatchesUntilTheExecutableMoves) {
  fs::create_directories(desktop());
  configure({{"shortcut", true}});
  fs::path shortcut = desktop() / "TARVO.desktop";
  EXPECT_EQ(execArguments(shortcut), std::vector<std::string>{"/opt/kivo/kivo"});
  // The shortcut is given the owner's execute bit.
  EXPECT_NE(fs::status(shortcut).permissions() & fs::perms::owner_exec, fs::perms::none);
  Json before = answer();
  EXPECT_EQ(before["shortcutTarget"], "/opt/kivo/kivo");
  EXPECT_TRUE(before["desktopShortcutExists"] && before["desktopShortcutMatches"]);

  // After the executable moves, the shortcut stays but stops matching, until a new shortcut
  // request rewrites it.
  executable_ = "/home/me/kivo";
  Json after = answer();
  EXPECT_TRUE(after["desktopShortcutExists"]);
  EXPECT_FALSE(after["desktopShortcutMatches"]);
  EXPECT_TRUE(configure({{"shortcut", true}})["desktopShortcutMatches"]);
  configure({{"shortcut", false}});
  EXPECT_TRUE(fs::exists(shortcut)) << "the program never deletes the shortcut";
}

TEST_F(PreferencesTest, ShortcutGoesToTheDesktopNamedByUserDirs) {
  fs::path named = home_.path() / "Рабочий стол";
  fs::create_directories(named);
  fs::create_directories(home_.config());
  // $HOME in user-dirs.dirs is expanded to the home folder, which gives a non-ASCII desktop folder
  // name.
  std::ofstream(home_.config() / "user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n";
  configure({{"shortcut", true}});
  EXPECT_TRUE(fs::exists(named / "TARVO.desktop"));
}

TEST_F(PreferencesTest, WithoutADesktopFolderTheShortcutIsRefusedAndNothingIsWritten) {
  // Without a desktop folder the whole request fails. Neither the preferences file nor the
  // autostart entry asked for alongside is written.
  EXPECT_EQ(failureOf([&] { configure({{"shortcut", true}, {"autoStart", true}}); }), kNoShortcut);
  EXPECT_FALSE(fs::exists(data_.path() / kPreferencesFile));
  EXPECT_FALSE(fs::exists(autostartEntry()));
}

TEST_F(PreferencesTest, DataFolderFromTheEnvironmentLeavesAutostartAndDesktopAlone) {
  // With the data folder set by the environment, the flags are stored but no autostart entry or
  // shortcut is made, and shortcutTarget is not reported.
  profile_.environmentOverride = true;
  fs::create_directories(desktop());
  Json configured = configure({{"autoStart", true}, {"tray", true}, {"shortcut", true}});
  EXPECT_EQ(Json::parse(stored()), flags(true, true, false));
  EXPECT_FALSE(fs::exists(autostartEntry()));
  EXPECT_FALSE(configured["desktopShortcutExists"]);
  EXPECT_FALSE(configured.contains("shortcutTarget"));
}

TEST_F(PreferencesTest, AFailedWriteLeavesTheFileAndPutsTheOldEntryBack) {
  // A long stored target makes the new file larger than the entry, so a file size limit
  // between the two lets the entry be written and the preferences fail.
  std::string longTarget(4000, 'k');
  data_.writeFile(kPreferencesFile, R"({"shortcutTarget":")" + longTarget + "\"}");
  std::string before = stored();
  ::signal(SIGXFSZ, SIG_IGN);
  // SIGXFSZ is ignored just above, so a write past the limit fails with EFBIG, reported as File
  // too large, instead of ending the process. The limit is restored before any check.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // A 2000-byte limit fits the autostart entry but not the preferences file, which carries the
  // 4000-character target.
  small.rlim_cur = 2000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  std::string failure = failureOf([&] { configure({{"autoStart", true}}); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(failure, "File too large");
  EXPECT_EQ(stored(), before);
  EXPECT_FALSE(fs::exists(autostartEntry()));
  // Only the preferences file remains in the data folder, so the failed write left no temporary
  // file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_.path()), fs::directory_iterator()), 1);
}

TEST_F(PreferencesTest, AFailureUnderTheStorageLockLeavesBothCommandsUsable) {
  // hold rethrows what the work throws. The later commands succeeding shows the lock was released
  // on the way out.
  EXPECT_THROW(profile_.storage.hold([]() -> int { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_EQ(failureOf([&] { configure({{"tray", "on"}}); }), kInvalidSetting);
  EXPECT_TRUE(configure({{"tray", false}})["initialized"]);
  EXPECT_TRUE(answer()["initialized"]);
}

TEST(SystemCommands, AnswerThroughTheTableWithPlainStringErrors) {
  TempHome home;
  TempFolder data;
  HostState state;
  state.profile = std::make_unique<profile::ProfileState>();
  state.profile->dataFolder = data.path();
  BackgroundTasks tasks;
  // Commands run through BackgroundTasks, so outcomes arrive from other threads and are collected
  // under the mutex.
  CommandTable table([&tasks](std::function<void()> task) { tasks.run(std::move(task)); });
  SystemContext context{state, nullptr, [] { return fs::path("/opt/kivo/kivo"); }};
  bindSystemCommands(table, context);
  std::vector<Outcome> outcomes;
  std::mutex mutex;
  auto keep = [&](Outcome outcome) {
    std::lock_guard guard(mutex);
    outcomes.push_back(std::move(outcome));
  };
  table.dispatch("configure", {{"data", {{"autoStart", 1}}}}, keep);
  table.dispatch("preferences", {}, keep);
  table.dispatch("open_backups", {}, keep);
  table.dispatch("export_journal", {{"data", "[1]"}}, keep);
  tasks.waitUntilIdle();
  // The checks by position rely on the outcomes arriving in dispatch order.
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].value, kInvalidSetting);
  EXPECT_EQ(outcomes[1].value["platform"], "linux");
  // The backups folder is missing, so open_backups succeeds with an error text as its value.
  EXPECT_TRUE(outcomes[2].ok && outcomes[2].value.is_string()) << outcomes[2].value;
  EXPECT_FALSE(outcomes[3].ok);
  // The context has no window (nullptr), so export fails before any dialog.
  EXPECT_EQ(outcomes[3].value, "Диалог выбора файла недоступен без окна");
}

}  // namespace
}  // namespace kivo::system
