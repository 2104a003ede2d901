/*
 * Runs runProfileRequest on a profile whose data folder is each test's own TempFolder, and checks
 * the answers. The fixture's run builds a request from an operation, a file and optional data and
 * target. Its failure helper turns a HostError into "CODE message" text and marks any other
 * exception with a "not a host error" prefix, so tables can compare plain strings. Parameterized
 * suites cover error answers, size limits and renames onto the same file. Single tests cover
 * permissions, FIFOs, memory exhaustion, recovery of the storage lock and a race that swaps a
 * folder for a link leading outside.
 */
#include "profile/file_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "child_process.h"
#include "profile/host_error.h"
#include "temp_folder.h"

namespace kivo::profile {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class FileService : public ::testing::Test {
 protected:
  // Every request resolves names against this folder, so each test works only inside its own
  // TempFolder.
  FileService() { profile_.dataFolder = data_.path(); }

  Json run(std::string op, std::string file, std::optional<std::string> data = std::nullopt,
           std::optional<std::string> target = std::nullopt) {
    return runProfileRequest(profile_, {std::move(op), std::move(file), data, target});
  }
  // "CODE message" of a failing request, or "" when it succeeds.
  std::string failure(std::string op, std::string file, std::optional<std::string> data = {},
                      std::optional<std::string> target = {}) {
    // An empty answer means success, so tables can list passing and failing cases side by side.
    try {
      run(op, file, data, target);
      return "";
    } catch (const HostError& error) {
      return error.code() + " " + error.what();
    } catch (const std::exception& error) {
      // The prefix lets swapRace tell an unexpected exception type from an ordinary refusal.
      return std::string("not a host error: ") + error.what();
    }
  }
  std::string swapRace(int rounds);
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

// Each case sees journal.json holding "{}" and an empty graphs folder, and no backups folder. So
// backups names answer ENOENT, while graphs names reach the filesystem.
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
        FailureCase{"append", "journal.json", {}, {}, "EIO Missing data"},
        FailureCase{"append", "graphs/a.json", "{}", {}, "ENOENT No such file or directory"},
        FailureCase{"append", "graphs", "{}", {}, "EIO Is a directory"},
        FailureCase{"copy", "journal.json", {}, {}, "EIO Missing destination"},
        FailureCase{"rename", "journal.json", {}, "graphs/a.txt", "EIO Недопустимый путь дневника"},
        FailureCase{"access", "graphs/none.json", {}, {}, "ENOENT No such file or directory"},
        FailureCase{"remove", "graphs", {}, {}, "EIO Is a directory"},
        FailureCase{"list", "backups", {}, {}, "ENOENT No such file or directory"}));

TEST_F(FileService, WritesAndReadsAtTheSizeLimitButNotOneByteMore) {
  std::string limit(kFileSizeLimit, 'a');
  // A successful write answers a null Json.
  EXPECT_EQ(run("write", "journal.json", limit), nullptr);
  EXPECT_EQ(fs::file_size(data_.path() / "journal.json"), kFileSizeLimit);
  EXPECT_EQ(run("read", "journal.json").get_ref<const std::string&>().size(), kFileSizeLimit);

  limit.push_back('a');
  EXPECT_EQ(failure("write", "journal.json", limit), "EIO Файл слишком большой");
  // Growing the file on disk gets past the write check, so this also tests the size check on the
  // read side.
  fs::resize_file(data_.path() / "journal.json", kFileSizeLimit + 1);
  EXPECT_EQ(failure("read", "journal.json"), "EIO Файл слишком большой");
}

TEST_F(FileService, AppendsUpToTheSizeLimitAndRefusesMoreBeforeWriting) {
  // "{\"a\":" is 5 bytes, and appending "1}" makes 7.
  run("write", "journal.json.tmp", "{\"a\":");
  EXPECT_EQ(run("append", "journal.json.tmp", "1}"), nullptr);
  EXPECT_EQ(run("read", "journal.json.tmp"), "{\"a\":1}");

  // rest is limit−7 bytes. With one more space, 7 + limit−6 = limit+1, which is refused and leaves
  // the file at 7 bytes. Without it, the file ends at exactly the limit.
  std::string rest(kFileSizeLimit - 7, ' ');
  EXPECT_EQ(failure("append", "journal.json.tmp", rest + " "), "EIO Файл слишком большой");
  EXPECT_EQ(fs::file_size(data_.path() / "journal.json.tmp"), 7u);
  EXPECT_EQ(run("append", "journal.json.tmp", rest), nullptr);
  EXPECT_EQ(fs::file_size(data_.path() / "journal.json.tmp"), kFileSizeLimit);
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
  // 1234500000 ns is 1234.5 ms, and stat answers 1234, so the fraction is dropped rather than
  // rounded.
  EXPECT_EQ(run("stat", "journal.json"), 1234);
}

TEST_F(FileService, AFailedWriteLeavesNoTemporaryFileAndTheTargetAsItWas) {
  // Because a folder sits at the target name, the write must fail. Afterwards graphs must hold
  // only that folder and no leftover temporary sibling.
  run("mkdir", "graphs/x.json");  // a folder where a file is expected
  EXPECT_EQ(failure("write", "graphs/x.json", "{}"), "EIO Is a directory");
  EXPECT_EQ(entries(data_.path() / "graphs"), std::set<std::string>{"x.json"});
  EXPECT_TRUE(fs::is_directory(data_.path() / "graphs/x.json"));
}

TEST_F(FileService, ListsEveryEntryAndRepairsNamesThatAreNotText) {
  run("mkdir", "deleted-graphs");
  run("write", "deleted-graphs/a.json", "1");
  run("mkdir", "deleted-graphs/b.json");
  // Byte 0xFF cannot appear in UTF-8. The listing must answer it as U+FFFD, encoded EF BF BD,
  // instead of failing or dropping the entry.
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

TEST_F(FileService, AFailureInsideTheStorageLockLeavesItUsable) {
  data_.writeFile("journal.json", "{}");
  EXPECT_THROW(profile_.storage.hold([]() -> int { throw std::logic_error("holder failed"); }),
               std::logic_error);
  // Both calls succeed only if the throw from the holder left the lock released.
  EXPECT_EQ(failure("read", "journal.json"), "");
  EXPECT_EQ(failure("mkdir", "graphs"), "");
}

// Whatever lands on the way (here an allocation the address-space limit refuses) answers the host
// error object and leaves the storage usable.
TEST_F(FileService, RunningOutOfMemoryAnswersTheHostErrorAndKeepsTheStorageUsable) {
  // The journal is 32 MiB (33554432 bytes). The address-space limit below allows only 8 MiB above
  // the current total size that statm reports in pages. So reading the whole file has to hit a
  // refused allocation.
  data_.writeFile("journal.json", std::string(32 << 20, 'a'));
  rlimit saved{};
  ::getrlimit(RLIMIT_AS, &saved);
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (8 << 20);
  ::setrlimit(RLIMIT_AS, &tight);
  std::string answer = failure("read", "journal.json");
  ::setrlimit(RLIMIT_AS, &saved);
  EXPECT_EQ(answer, "EIO Cannot allocate memory");
  // The same read succeeds once the limit is lifted.
  EXPECT_EQ(run("read", "journal.json").get_ref<const std::string&>().size(), 32u << 20);
}

struct LimitCase {
  std::string op;
  std::uintmax_t size;
  std::string expected;
};

class FileServiceSourceLimit : public FileService,
                               public ::testing::WithParamInterface<LimitCase> {};

// Sparse files: no disk space is used, yet reading the largest whole would exhaust memory.
TEST_P(FileServiceSourceLimit, RefusesSourcesOverTheLimitBeforeReading) {
  const auto& c = GetParam();
  run("mkdir", "backups");
  data_.writeFile("journal.json", "");
  // resize_file makes a sparse file. Even 100 << 30 bytes (100 GiB) costs no disk space, so only
  // the size check stops the operation.
  fs::resize_file(data_.path() / "journal.json", c.size);
  EXPECT_EQ(failure(c.op, "journal.json", {}, "backups/a.json"), c.expected);
  // Only a successful rename removes the source, and only a success creates the destination.
  bool moved = c.op == "rename" && c.expected.empty();
  EXPECT_EQ(fs::exists(data_.path() / "journal.json"), !moved);
  EXPECT_EQ(fs::exists(data_.path() / "backups/a.json"), c.expected.empty());
  // The final write confirms the refusal left the storage usable.
  EXPECT_EQ(failure("write", "journal.json.tmp", "{}"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileServiceSourceLimit,
    ::testing::Values(LimitCase{"copy", kFileSizeLimit, ""},
                      LimitCase{"copy", kFileSizeLimit + 1, "EIO Файл слишком большой"},
                      LimitCase{"copy", std::uintmax_t{100} << 30, "EIO Файл слишком большой"},
                      LimitCase{"rename", kFileSizeLimit, ""},
                      LimitCase{"rename", std::uintmax_t{100} << 30, "EIO Файл слишком большой"}));

struct SameFileCase {
  std::string from, to;
};

class FileServiceRenameOntoItself : public FileService,
                                    public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(FileServiceRenameOntoItself, LeavesTheFileAsItIs) {
  const auto& c = GetParam();
  data_.writeFile("journal.json", "{\"kept\":true}");
  // journal.json.tmp is a relative link and damaged-1.json an absolute one, so every case's two
  // names lead to the same file.
  fs::create_symlink("journal.json", data_.path() / "journal.json.tmp");
  fs::create_symlink(data_.path() / "journal.json", data_.path() / "damaged-1.json");
  // Renaming a file onto itself must succeed and change nothing. All three names stay, and the
  // content is still readable through the destination name.
  EXPECT_EQ(failure("rename", c.from, {}, c.to), "") << c.from << " -> " << c.to;
  EXPECT_EQ(entries(data_.path()),
            (std::set<std::string>{"journal.json", "journal.json.tmp", "damaged-1.json"}));
  EXPECT_EQ(data_.readFile("journal.json"), "{\"kept\":true}");
  EXPECT_EQ(run("read", c.to), "{\"kept\":true}");
}

INSTANTIATE_TEST_SUITE_P(Table, FileServiceRenameOntoItself,
                         ::testing::Values(SameFileCase{"journal.json", "journal.json"},
                                           SameFileCase{"journal.json.tmp", "journal.json"},
                                           SameFileCase{"journal.json", "journal.json.tmp"},
                                           SameFileCase{"journal.json", "damaged-1.json"}));

TEST_F(FileService, WritesPrivateFilesAndFolders) {
  // With umask 0, the modes seen come only from what the service requests. The umask is restored
  // before any check can fail.
  mode_t saved = ::umask(0);
  // This mkdir also creates graphs, which must get 0700 as well.
  run("mkdir", "graphs/sub.json");
  run("write", "graphs/a.json", "{}");
  run("copy", "graphs/a.json", {}, "graphs/b.json");
  run("rename", "graphs/b.json", {}, "graphs/c.json");
  ::umask(saved);
  auto mode = [&](const char* name) {
    return fs::status(data_.path() / name).permissions() & fs::perms::all;
  };
  const auto owner = fs::perms::owner_read | fs::perms::owner_write;
  // Owner read, write and execute on folders is 0700, and owner read and write on files is 0600.
  // Copy and rename must keep 0600 too.
  EXPECT_EQ(mode("graphs"), owner | fs::perms::owner_exec);
  EXPECT_EQ(mode("graphs/sub.json"), owner | fs::perms::owner_exec);
  EXPECT_EQ(mode("graphs/a.json"), owner);
  EXPECT_EQ(mode("graphs/c.json"), owner);
}

TEST_F(FileService, RefusesAFifoInsteadOfWaitingForAWriter) {
  run("mkdir", "backups");
  ASSERT_EQ(::mkfifo((data_.path() / "journal.json").c_str(), 0600), 0);
  // Opening a FIFO for reading would block until a writer appears. Each operation therefore runs
  // in a child, and a missing answer counts as a failure that names the operation.
  for (std::string op : {"read", "copy", "rename"}) {
    auto answer =
        testing::answerOfChild([&] { return failure(op, "journal.json", {}, "backups/a.json"); });
    EXPECT_EQ(answer.value_or(op + " did not answer"), "EIO Not a regular file") << op;
  }
  // Without a reader the pipe cannot even be opened for writing.
  auto appended = testing::answerOfChild([&] { return failure("append", "journal.json", "x"); });
  EXPECT_EQ(appended.value_or("append did not answer"), "EIO No such device or address");
  // The FIFO must stay in place, and nothing may have been copied or moved into backups.
  EXPECT_TRUE(fs::is_fifo(data_.path() / "journal.json"));
  EXPECT_TRUE(fs::is_empty(data_.path() / "backups"));
}

// Another thread keeps exchanging "graphs" between a real folder and a link to a folder outside
// while every operation runs on names under it. Answers what went wrong, or "" when none of them
// read, listed, changed or created anything outside and all worked once the swapping stopped.
std::string FileService::swapRace(int rounds) {
  testing::TempFolder outside;
  const std::set<std::string> outsideNames = {"secret.json", "keep.json", "marker.json"};
  for (const auto& name : outsideNames) outside.writeFile(name, "outside");
  data_.writeFile("journal.json", "{}");
  run("mkdir", "graphs");
  fs::path graphs = data_.path() / "graphs", link = data_.path() / "graphs-link";
  fs::create_directory_symlink(outside.path(), link);
  // RENAME_EXCHANGE swaps the two names at once, so graphs is at every moment either the real
  // folder or the link outside.
  auto exchange = [&] {
    ::renameat2(AT_FDCWD, graphs.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  };
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) exchange();
  });
  int reachedOutside = 0;
  std::string problems;
  // A HostError is an expected outcome during the race. Only other exception types count as
  // problems.
  auto attempt = [&](auto... request) {
    std::string answer = failure(request...);
    if (answer.starts_with("not a host error")) problems += answer + "\n";
  };
  for (int round = 0; round < rounds; ++round) {
    attempt("write", "graphs/secret.json", "{}");
    attempt("mkdir", "graphs/made.json");
    attempt("copy", "journal.json", std::nullopt, "graphs/copied.json");
    attempt("rename", "graphs/secret.json", std::nullopt, "graphs/moved.json");
    attempt("remove", "graphs/keep.json");
    try {
      // The secret.json, marker.json and keep.json files outside all hold "outside". Reading that
      // content, or seeing marker.json in a listing, means a request crossed the link.
      if (run("read", "graphs/secret.json") == "outside") ++reachedOutside;
      for (const auto& name : run("list", "graphs"))
        if (name == "marker.json") ++reachedOutside;
    } catch (const HostError&) {
    }
  }
  stop = true;
  swapper.join();
  if (reachedOutside) problems += "read or listed outside " + std::to_string(reachedOutside) + "\n";
  // Every name and every content outside must be unchanged, so nothing there was written, removed,
  // renamed or created.
  if (entries(outside.path()) != outsideNames) problems += "the outside folder changed its names\n";
  for (const auto& name : outsideNames)
    if (outside.readFile(name) != "outside") problems += "outside " + name + " changed\n";
  // The swapper may stop after an odd number of swaps. One more exchange puts the real folder back
  // at graphs before the final write.
  if (fs::is_symlink(graphs)) exchange();
  run("write", "graphs/after.json", "{}");
  if (run("read", "graphs/after.json") != "{}") problems += "no write inside after the swaps\n";
  return problems;
}

TEST_F(FileService, AFolderSwappedForALinkNeverCarriesAnOperationOut) {
  EXPECT_EQ(swapRace(300), "");
}

TEST_F(FileService, WithoutOpenat2AFolderSwappedForALinkStillCarriesNothingOut) {
  // The same 300 rounds are run again through answerWithoutOpenat2, and must also leave nothing
  // changed or read outside.
  EXPECT_EQ(testing::answerWithoutOpenat2([&] { return swapRace(300); }), "");
}

}  // namespace
}  // namespace kivo::profile
