#include "profile/file_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "profile/host_error.h"
#include "temp_folder.h"

namespace kivo::profile {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class FileService : public ::testing::Test {
 protected:
  FileService() { profile_.dataFolder = data_.path(); }

  Json run(std::string op, std::string file, std::optional<std::string> data = std::nullopt,
           std::optional<std::string> target = std::nullopt) {
    return runProfileRequest(profile_, {std::move(op), std::move(file), data, target});
  }
  // "CODE message" of a failing request, or "" when it succeeds.
  std::string failure(std::string op, std::string file, std::optional<std::string> data = {},
                      std::optional<std::string> target = {}) {
    try {
      run(op, file, data, target);
      return "";
    } catch (const HostError& error) {
      return error.code() + " " + error.what();
    }
  }
  std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }

  TempFolder data_;
  ProfileState profile_;
};

struct FailureCase {
  std::string op, file;
  std::optional<std::string> data, target;
  std::string expected;
};

class FileServiceFailures : public FileService,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FileServiceFailures, AnswersTheHostErrorObject) {
  const auto& c = GetParam();
  data_.writeFile("journal.json", "{}");
  fs::create_directory(data_.path() / "graphs");
  EXPECT_EQ(failure(c.op, c.file, c.data, c.target), c.expected) << c.op << " " << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileServiceFailures,
    ::testing::Values(
        FailureCase{"read", "backups/missing.json", {}, {}, "ENOENT No such file or directory"},
        FailureCase{"read", "graphs/missing.json", {}, {}, "ENOENT No such file or directory"},
        FailureCase{"read", "settings.json", {}, {}, "EIO Недопустимый путь дневника"},
        FailureCase{"frobnicate", "journal.json", {}, {}, "EIO Unknown profile operation"},
        FailureCase{"frobnicate", "journal.txt", {}, {}, "EIO Недопустимый путь дневника"},
        FailureCase{"write", "journal.json", {}, {}, "EIO Missing data"},
        FailureCase{"write", "backups/a.json", "{}", {}, "ENOENT No such file or directory"},
        FailureCase{"copy", "journal.json", {}, {}, "EIO Missing destination"},
        FailureCase{"rename", "journal.json", {}, "graphs/a.txt", "EIO Недопустимый путь дневника"},
        FailureCase{"access", "graphs/none.json", {}, {}, "ENOENT No such file or directory"},
        FailureCase{"remove", "graphs", {}, {}, "EIO Is a directory"},
        FailureCase{"list", "backups", {}, {}, "ENOENT No such file or directory"}));

TEST_F(FileService, WritesAndReadsAtTheSizeLimitButNotOneByteMore) {
  std::string limit(kFileSizeLimit, 'a');
  EXPECT_EQ(run("write", "journal.json", limit), nullptr);
  EXPECT_EQ(fs::file_size(data_.path() / "journal.json"), kFileSizeLimit);
  EXPECT_EQ(run("read", "journal.json").get_ref<const std::string&>().size(), kFileSizeLimit);

  limit.push_back('a');
  EXPECT_EQ(failure("write", "journal.json", limit), "EIO Файл слишком большой");
  fs::resize_file(data_.path() / "journal.json", kFileSizeLimit + 1);
  EXPECT_EQ(failure("read", "journal.json"), "EIO Файл слишком большой");
}

TEST_F(FileService, RenameReplacesAnExistingDestination) {
  run("mkdir", "graphs");
  run("write", "graphs/a.json", "new");
  run("write", "graphs/b.json", "old");
  run("rename", "graphs/a.json", {}, "graphs/b.json");
  EXPECT_EQ(entries(data_.path() / "graphs"), std::set<std::string>{"b.json"});
  EXPECT_EQ(run("read", "graphs/b.json"), "new");
}

TEST_F(FileService, CopyKeepsTheSource) {
  run("write", "journal.json", "{\"a\":1}");
  run("mkdir", "backups");
  run("copy", "journal.json", {}, "backups/1.json");
  EXPECT_EQ(run("read", "journal.json"), run("read", "backups/1.json"));
}

TEST_F(FileService, StatTruncatesToWholeMilliseconds) {
  data_.writeFile("journal.json", "{}");
  auto moment =
      std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(1234500000));
  fs::last_write_time(data_.path() / "journal.json", fs::file_time_type::clock::from_sys(moment));
  EXPECT_EQ(run("stat", "journal.json"), 1234);
}

TEST_F(FileService, AFailedWriteLeavesNoTemporaryFileAndTheTargetAsItWas) {
  run("mkdir", "graphs/x.json");  // a folder where a file is expected
  EXPECT_EQ(failure("write", "graphs/x.json", "{}"), "EIO Is a directory");
  EXPECT_EQ(entries(data_.path() / "graphs"), std::set<std::string>{"x.json"});
  EXPECT_TRUE(fs::is_directory(data_.path() / "graphs/x.json"));
}

TEST_F(FileService, ListsEveryEntryAndRepairsNamesThatAreNotText) {
  run("mkdir", "deleted-graphs");
  run("write", "deleted-graphs/a.json", "1");
  run("mkdir", "deleted-graphs/b.json");
  std::ofstream(data_.path() / "deleted-graphs" / "bad-\xff.json") << "x";
  Json names = run("list", "deleted-graphs");
  std::set<std::string> listed(names.begin(), names.end());
  EXPECT_EQ(listed, (std::set<std::string>{"a.json", "b.json", "bad-\xEF\xBF\xBD.json"}));
}

TEST_F(FileService, ReadRefusesContentThatIsNotUtf8) {
  data_.writeFile("journal.json", "\xC3\x28");
  EXPECT_EQ(failure("read", "journal.json"), "EIO stream did not contain valid UTF-8");
}

TEST_F(FileService, AccessAndRemoveWorkOnFilesAndFolders) {
  run("mkdir", "graphs");
  run("write", "graphs/a.json", "{}");
  EXPECT_EQ(run("access", "graphs"), nullptr);
  EXPECT_EQ(run("remove", "graphs/a.json"), nullptr);
  EXPECT_EQ(failure("access", "graphs/a.json"), "ENOENT No such file or directory");
}

TEST_F(FileService, ABrokenStorageLockRefusesEveryLaterRequest) {
  EXPECT_THROW(profile_.storage.hold([]() -> int { throw std::logic_error("holder failed"); }),
               std::logic_error);
  EXPECT_EQ(failure("read", "journal.json"), "EIO Хранилище занято");
  EXPECT_EQ(failure("mkdir", "graphs"), "EIO Хранилище занято");
}

}  // namespace
}  // namespace kivo::profile
