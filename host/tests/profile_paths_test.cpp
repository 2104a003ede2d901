/*
 * Tests which relative names the profile file service accepts, and that requests on those names
 * stay inside the data folder even when symbolic links point elsewhere. A parameterised table
 * feeds `isAcceptedName` pairs of a name and the expected verdict. The `Confinement` fixture
 * builds a data folder and a second folder next to it, joined by absolute and relative links. It
 * runs a fixed list of requests through `runProfileRequest` and gathers every answer that differs
 * from the expected one. The same list then runs again through `answerWithoutOpenat2`, so both
 * ways of resolving names must give identical answers.
 */
#include <gtest/gtest.h>

#include "child_process.h"
#include "profile/file_service.h"
#include "profile/host_error.h"
#include "profile/paths.h"
#include "temp_folder.h"

namespace kivo::profile {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// One table row: a name and whether the shape check must accept it.
struct NameCase {
  std::string name;
  bool accepted;
};

class NameShapes : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameShapes, AcceptsOnlyTheFixedShapes) {
  const auto& [name, accepted] = GetParam();
  // The name is streamed on failure so the failing row is visible in the output.
  EXPECT_EQ(isAcceptedName(name), accepted) << "name: " << name;
}

// Accepted rows: `journal.json` and its `.tmp`, the three folder names, one level of `.json` or
// `.json.tmp` under them, and top-level `damaged-*.json`. Rejected rows: other case, other
// suffixes, deeper nesting, separators other than one `/`, and absolute, dot or drive prefixes.
// The last row is built with an explicit length of 14, so the NUL stays inside the string instead
// of ending it at "graphs/a".
INSTANTIATE_TEST_SUITE_P(
    Table, NameShapes,
    ::testing::Values(NameCase{"journal.json", true}, NameCase{"journal.json.tmp", true},
                      NameCase{"graphs", true}, NameCase{"backups", true},
                      NameCase{"deleted-graphs", true}, NameCase{"graphs/abc.json", true},
                      NameCase{"backups/2024-01-01.json", true},
                      NameCase{"deleted-graphs/g.json.tmp", true}, NameCase{"graphs/.json", true},
                      NameCase{"graphs/.json.tmp", true}, NameCase{"damaged-1.json", true},
                      NameCase{"damaged-.json", true}, NameCase{"damaged.json", false},
                      NameCase{"damaged-json", false}, NameCase{"graphs/a.txt", false},
                      NameCase{"graphs/.json5", false}, NameCase{"other/a.json", false},
                      NameCase{"graphs/sub/a.json", false}, NameCase{"/journal.json", false},
                      NameCase{"journal.json/", false}, NameCase{"", false},
                      NameCase{"graphs//a.json", false}, NameCase{"graphs\\a.json", false},
                      NameCase{"C:journal.json", false}, NameCase{"backups/a:b.json", false},
                      NameCase{"Journal.json", false}, NameCase{"graphs/a.JSON", false},
                      NameCase{"./journal.json", false}, NameCase{"graphs/../journal.json", false},
                      NameCase{"preferences.json", false}, NameCase{".norda-profile.lock", false},
                      NameCase{"webview-cache", false}, NameCase{"graphs/abc.json.tmp.json", true},
                      NameCase{std::string("graphs/a\0.json", 14), false}));

// The data folder as links can shape it: links that lead out (absolute and relative), links that
// stay in (absolute and relative) and a loop. Names are resolved through the folder's descriptor.
class Confinement : public ::testing::Test {
 protected:
  // Links created here: `graphs` points absolutely to a folder outside, and `backups` points to
  // `deleted-graphs` inside. `journal.json` points absolutely to the outside file, and each
  // `damaged-*` link points up and out, relatively inside, absolutely inside, or to itself.
  Confinement() {
    profile_.dataFolder = data_.path();
    fs::create_directory(outside_.path() / "graphs");
    outside_.writeFile("secret", "outside");
    fs::create_directory(data_.path() / "deleted-graphs");
    data_.writeFile("deleted-graphs/a.json", "inside");
    fs::create_directory_symlink(outside_.path() / "graphs", data_.path() / "graphs");
    fs::create_directory_symlink(data_.path() / "deleted-graphs", data_.path() / "backups");
    fs::create_symlink(outside_.path() / "secret", data_.path() / "journal.json");
    // The relative target reaches the outside `secret` only because both temporary folders share
    // one parent.
    fs::create_symlink("../" + outside_.path().filename().string() + "/secret",
                       data_.path() / "damaged-up.json");
    // Resolved from the data folder, this passes through the `backups` link into
    // `deleted-graphs/a.json`, so it stays inside.
    fs::create_symlink("backups/a.json", data_.path() / "damaged-in.json");
    fs::create_symlink(data_.path() / "backups/a.json", data_.path() / "damaged-abs.json");
    fs::create_symlink("damaged-loop.json", data_.path() / "damaged-loop.json");
  }

  // "CODE message" of a failing request, or what a successful one answered.
  std::string outcome(std::string op, std::string file, std::optional<std::string> data = {},
                      std::optional<std::string> target = {}) {
    // A success is serialised with `dump()`, so a string result comes back quoted, for example
    // `"inside"` with its quotes. A failure becomes its code, a space and its message.
    try {
      return runProfileRequest(profile_, {op, file, data, target}).dump();
    } catch (const HostError& error) {
      return error.code() + " " + error.what();
    }
  }

  std::string mismatches();

  TempFolder data_, outside_;
  ProfileState profile_;
};

// Answers each case that came out otherwise, or "" when all held.
std::string Confinement::mismatches() {
  // The one answer expected for every request whose name resolves outside the data folder.
  const std::string out = "EIO Путь вне папки дневника";
  struct Case {
    std::string op, file;
    std::optional<std::string> data, target;
    std::string expected;
  };
  // Writes, mkdir and copy through the outside `graphs` link are included as well as reads,
  // because the check after the loop requires that nothing outside was created or changed.
  const Case cases[] = {
      {"access", "graphs", {}, {}, out},
      {"list", "graphs", {}, {}, out},
      {"read", "graphs/a.json", {}, {}, out},
      {"access", "graphs/missing.json", {}, {}, out},
      {"write", "graphs/new.json", "{}", {}, out},
      {"mkdir", "graphs/new.json", {}, {}, out},
      {"copy", "damaged-in.json", {}, "graphs/copy.json", out},
      {"read", "journal.json", {}, {}, out},
      {"write", "journal.json", "{}", {}, out},
      {"read", "damaged-up.json", {}, {}, out},
      {"read", "backups/a.json", {}, {}, "\"inside\""},
      {"read", "damaged-in.json", {}, {}, "\"inside\""},
      {"read", "damaged-abs.json", {}, {}, "\"inside\""},
      {"list", "backups", {}, {}, "[\"a.json\"]"},
      {"read", "damaged-loop.json", {}, {}, "EIO Too many levels of symbolic links"},
  };
  std::string found;
  // Every case runs even after a mismatch, so one failure message lists all differing answers, one
  // per line.
  for (const auto& c : cases) {
    std::string answer = outcome(c.op, c.file, c.data, c.target);
    if (answer != c.expected) found += c.op + " " + c.file + ": " + answer + "\n";
  }
  // Refused requests must also have had no side effect: the outside file keeps its text and the
  // outside folder stays empty.
  if (outside_.readFile("secret") != "outside" || !fs::is_empty(outside_.path() / "graphs"))
    found += "changed outside\n";
  return found;
}

TEST_F(Confinement, RefusesEveryNameALinkLeadsOutAndFollowsLinksThatStayInside) {
  EXPECT_EQ(mismatches(), "");
}

// `answerWithoutOpenat2` must give the same empty result from the same table of cases.
TEST_F(Confinement, HoldsTheSameRulesWithoutOpenat2) {
  EXPECT_EQ(testing::answerWithoutOpenat2([&] { return mismatches(); }), "");
}

}  // namespace
}  // namespace kivo::profile
