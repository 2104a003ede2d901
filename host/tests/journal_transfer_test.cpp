/*
 * Tests journal export and import, and opening the backups folder, with every file dialog answered
 * from a script. Export must check the data first, refuse any target that resolves into the data
 * folder by any route, and write the chosen file byte for byte. Import hands back the file's text,
 * within a size limit and only when it is valid UTF-8. Each test queues one dialog answer per
 * call, then compares the recorded dialog descriptions, error messages and folder trees. The last
 * test registers its own default file manager under a temporary home, to see the backups folder
 * handed over.
 */
#include "system/journal_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "temp_folder.h"
#include "temp_home.h"

namespace kivo::system {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Answers each dialog with the next prepared choice (a path, or nothing for a cancel) and
// remembers what it was asked.
class ScriptedDialogs : public platform::FileDialogs {
 public:
  std::deque<std::optional<fs::path>> answers;
  std::vector<std::string> shown;

  std::optional<fs::path> chooseSaveTarget(const platform::FileDialogOptions& options) override {
    return next("save " + describe(options));
  }
  std::optional<fs::path> chooseFileToOpen(const platform::FileDialogOptions& options) override {
    return next("open " + describe(options));
  }

 private:
  // Flattens the options into one line. For the open dialog proposedName is empty, so kRussianOpen
  // ends with a space.
  static std::string describe(const platform::FileDialogOptions& options) {
    return options.title + " [" + options.acceptLabel + "/" + options.cancelLabel + "] " +
           options.filterName + " *." + options.extension + " " + options.proposedName;
  }
  // Records the request, then pops the next prepared answer. The helpers below load exactly one
  // answer before each export or import call.
  std::optional<fs::path> next(std::string asked) {
    shown.push_back(std::move(asked));
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

const std::string kRussianSave =
    "save Экспорт дневника [_Сохранить/_Отмена] Дневник JSON *.json Kivo-journal.json";
const std::string kRussianOpen = "open Импорт дневника [_Открыть/_Отмена] Дневник JSON *.json ";

class Transfer : public ::testing::Test {
 protected:
  Json exportData(const std::string& data, std::optional<fs::path> choice,
                  Language language = Language::Russian) {
    dialogs_.answers = {std::move(choice)};
    return exportJournal(dialogs_, data_.path(), data, language);
  }
  Json importFrom(std::optional<fs::path> choice, Language language = Language::Russian) {
    dialogs_.answers = {std::move(choice)};
    return importJournal(dialogs_, language);
  }
  // Returns what() of the exception the work throws, or an empty string if it returns normally, so
  // failures compare as text.
  template <class Work>
  std::string failureOf(Work&& work) {
    try {
      work();
      return "";
    } catch (const std::exception& error) {
      return error.what();
    }
  }
  // Lists the sorted relative paths of every entry below the folder. Tests use it to show that a
  // refused or finished export left no extra or temporary file.
  std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.push_back(entry.path().lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder data_;
  TempFolder outside_;
  ScriptedDialogs dialogs_;
};

struct RefusedData {
  std::string data;
  std::string failureStart;
};

class ExportRefusals : public Transfer, public ::testing::WithParamInterface<RefusedData> {};

// The target lies outside, so the data is the only reason to fail. An empty shown list proves the
// check ran before the save dialog.
TEST_P(ExportRefusals, HappenBeforeAnyDialog) {
  const auto& c = GetParam();
  std::string failure = failureOf([&] { exportData(c.data, outside_.path() / "a.json"); });
  EXPECT_EQ(failure.substr(0, c.failureStart.size()), c.failureStart);
  EXPECT_TRUE(dialogs_.shown.empty());
}

// The cases are empty input, an unclosed object, two values in a row, and 513 nested arrays, one
// level past the 512 that the message names.
INSTANTIATE_TEST_SUITE_P(
    Table, ExportRefusals,
    ::testing::Values(RefusedData{"", "[json.exception.parse_error.101] parse error at line 1"},
                      RefusedData{"{\"a\":1", "[json.exception.parse_error.101]"},
                      RefusedData{"[1] [2]", "[json.exception.parse_error.101]"},
                      RefusedData{std::string(513, '[') + std::string(513, ']'),
                                  "вложенность JSON глубже 512 уровней"}));

// Where the chosen file would land, relative to the data folder or the outside folder.
struct InsideCase {
  std::string name;
  std::function<fs::path(const fs::path& data, const fs::path& outside)> choose;
};

class ExportInsideData : public Transfer, public ::testing::WithParamInterface<InsideCase> {};

// Sets up five routes into the data folder: the folder itself, a subfolder, a directory link and a
// file link placed outside, and a .. segment. The tree snapshot and the unchanged journal text
// show that a refusal writes nothing.
TEST_P(ExportInsideData, IsRefusedAndWritesNothing) {
  fs::create_directories(data_.path() / "backups");
  data_.writeFile("journal.json", "{}");
  fs::create_directory_symlink(data_.path(), outside_.path() / "folder-link");
  fs::create_symlink(data_.path() / "journal.json", outside_.path() / "file-link.json");
  auto before = tree(data_.path());
  fs::path target = GetParam().choose(data_.path(), outside_.path());
  EXPECT_EQ(failureOf([&] { exportData("[1]", target); }), kExportInsideData);
  EXPECT_EQ(tree(data_.path()), before);
  EXPECT_EQ(data_.readFile("journal.json"), "{}");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportInsideData,
    ::testing::Values(
        InsideCase{"DataFolder", [](auto& data, auto&) { return data / "Kivo-journal.json"; }},
        InsideCase{"Subfolder", [](auto& data, auto&) { return data / "backups" / "x.json"; }},
        InsideCase{"FolderLink",
                   [](auto&, auto& outside) { return outside / "folder-link" / "x.json"; }},
        InsideCase{"FileLink", [](auto&, auto& outside) { return outside / "file-link.json"; }},
        InsideCase{"DotDot", [](auto& data, auto&) { return data / "backups" / ".." / "x.json"; }}),
    [](const auto& info) { return info.param.name; });

// The tree holding only old.json shows that the replacement leaves no temporary file beside it.
TEST_F(Transfer, ExportReplacesAFileOutsideByteForByte) {
  outside_.writeFile("old.json", "previous content");
  std::string journal = "{\n  \"schemaVersion\": 2,\n  \"text\": \"Дневник\"\n}";
  EXPECT_EQ(exportData(journal, outside_.path() / "old.json"), true);
  EXPECT_EQ(outside_.readFile("old.json"), journal);
  EXPECT_EQ(tree(outside_.path()), std::vector<std::string>{"old.json"});
  EXPECT_EQ(dialogs_.shown, std::vector<std::string>{kRussianSave});
}

TEST_F(Transfer, ExportFailuresOfTheChosenPlace) {
  // A bare file name has no folder part, so it gets kNoTargetFolder. A missing parent folder
  // surfaces the system's message. Neither case creates anything.
  EXPECT_EQ(failureOf([&] { exportData("1", fs::path("Kivo-journal.json")); }), kNoTargetFolder);
  EXPECT_EQ(failureOf([&] { exportData("1", outside_.path() / "gone" / "a.json"); }),
            "No such file or directory");
  EXPECT_TRUE(tree(outside_.path()).empty());
}

// Cancelling still shows each dialog; export then answers false and import answers null.
TEST_F(Transfer, CancellingAnswersFalseOrNull) {
  EXPECT_EQ(exportData("null", std::nullopt), false);
  EXPECT_EQ(importFrom(std::nullopt), nullptr);
  EXPECT_EQ(dialogs_.shown, (std::vector<std::string>{kRussianSave, kRussianOpen}));
}

// The page told the host it is English: both dialogs speak English.
TEST_F(Transfer, DialogsSpeakTheLanguageTheyAreGiven) {
  EXPECT_EQ(exportData("null", std::nullopt, Language::English), false);
  EXPECT_EQ(importFrom(std::nullopt, Language::English), nullptr);
  EXPECT_EQ(dialogs_.shown,
            (std::vector<std::string>{
                "save Export journal [_Save/_Cancel] JSON journal *.json Kivo-journal.json",
                "open Import journal [_Open/_Cancel] JSON journal *.json "}));
}

TEST_F(Transfer, SizeLimitsHoldToTheByte) {
  // The two quotes add two bytes, so this JSON string is exactly kExportLimit bytes. Inserting one
  // more e makes it kExportLimit + 1.
  std::string exportLimit = "\"" + std::string(kExportLimit - 2, 'e') + "\"";
  EXPECT_EQ(exportData(exportLimit, outside_.path() / "big.json"), true);
  EXPECT_EQ(fs::file_size(outside_.path() / "big.json"), kExportLimit);
  exportLimit.insert(1, "e");
  EXPECT_EQ(failureOf([&] { exportData(exportLimit, outside_.path() / "over.json"); }),
            "Файл слишком большой");
  // Only the first export's dialog was shown, so the oversized data was refused before asking.
  EXPECT_EQ(dialogs_.shown.size(), 1u) << "refused before its dialog";

  // Files of plain i's are not JSON, yet the one at the limit comes back as a string. Import
  // therefore checks size and encoding, not syntax.
  outside_.writeFile("limit.json", std::string(kImportLimit, 'i'));
  outside_.writeFile("over.json", std::string(kImportLimit + 1, 'i'));
  EXPECT_EQ(importFrom(outside_.path() / "limit.json").get_ref<const std::string&>().size(),
            kImportLimit);
  EXPECT_EQ(failureOf([&] { importFrom(outside_.path() / "over.json"); }), "Файл слишком большой");
}

TEST_F(Transfer, ImportHandsOverTextAndRefusesWhatIsNotText) {
  outside_.writeFile("ok.json", "{\"title\":\"Дневник\"}");
  // A lone \xe9 byte is not valid UTF-8, so this file is refused.
  outside_.writeFile("latin1.json", "{\"title\":\"\xe9t\xe9\"}");
  EXPECT_EQ(importFrom(outside_.path() / "ok.json"), "{\"title\":\"Дневник\"}");
  EXPECT_EQ(failureOf([&] { importFrom(outside_.path() / "latin1.json"); }),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(failureOf([&] { importFrom(outside_.path() / "none.json"); }),
            "No such file or directory");
}

TEST(OpenBackups, AMissingFolderIsAnsweredAsText) {
  TempFolder data;
  // The backups folder does not exist here, and the error comes back as a string answer instead of
  // an exception.
  Json answer = openBackups(data.path());
  ASSERT_TRUE(answer.is_string());
  EXPECT_NE(answer.get<std::string>().find("No such file or directory"), std::string::npos)
      << answer;
}

// A file manager of the test's own, registered as the default for folders, marks what it opens.
// GIO reads the application folders once per process; ctest runs every test in a process of its
// own.
TEST(OpenBackups, HandsTheFolderToTheDefaultFileManager) {
  testing::TempHome home;
  // Pointing the system data folders at a missing path leaves only the test's own application
  // entry to choose from.
  home.set("XDG_DATA_DIRS", home.path() / "no-system-data");
  TempFolder data;
  fs::create_directories(data.path() / "backups");
  fs::path applications = home.path() / ".local" / "share" / "applications";
  fs::create_directories(applications);
  fs::create_directories(home.config());
  // The script receives the folder as $1, through %f in the Exec line, and creates a file named
  // opened inside it.
  std::ofstream(home.path() / "open.sh") << "#!/bin/sh\ntouch \"$1/opened\"\n";
  fs::permissions(home.path() / "open.sh", fs::perms::owner_all);
  std::ofstream(applications / "kivo-test-files.desktop")
      << "[Desktop Entry]\nType=Application\nName=Files\nMimeType=inode/directory;\nExec="
      << (home.path() / "open.sh").string() << " %f\n";
  std::ofstream(home.config() / "mimeapps.list")
      << "[Default Applications]\ninode/directory=kivo-test-files.desktop\n";

  // A null answer means the folder was handed over. The file manager then runs on its own, so the
  // marker is polled for up to 200 × 50 ms = 10 s.
  EXPECT_EQ(openBackups(data.path()), nullptr);
  fs::path marker = data.path() / "backups" / "opened";
  for (int wait = 0; wait < 200 && !fs::exists(marker); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace kivo::system
