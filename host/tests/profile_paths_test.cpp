#include <gtest/gtest.h>

#include "profile/host_error.h"
#include "profile/paths.h"
#include "temp_folder.h"

namespace kivo::profile {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

struct NameCase {
  std::string name;
  bool accepted;
};

class NameShapes : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameShapes, AcceptsOnlyTheFixedShapes) {
  const auto& [name, accepted] = GetParam();
  EXPECT_EQ(isAcceptedName(name), accepted) << "name: " << name;
}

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

std::string failureOf(const fs::path& root, const std::string& name) {
  try {
    resolveProfilePath(root, name);
    return "";
  } catch (const HostError& error) {
    return error.code() + " " + error.what();
  }
}

TEST(ProfilePaths, ResolvesAcceptedNamesInsideTheFolder) {
  TempFolder data;
  EXPECT_EQ(resolveProfilePath(data.path(), "graphs/abc.json"), data.path() / "graphs/abc.json");
  EXPECT_EQ(failureOf(data.path(), "graphs/a.txt"), "EIO Недопустимый путь дневника");
}

TEST(ProfilePaths, RefusesEveryNameUnderALinkThatLeavesTheFolder) {
  TempFolder data, outside;
  fs::create_directory(outside.path() / "graphs");
  outside.writeFile("graphs/a.json", "{}");
  fs::create_directory_symlink(outside.path() / "graphs", data.path() / "graphs");
  for (std::string name : {"graphs", "graphs/a.json", "graphs/missing.json"})
    EXPECT_EQ(failureOf(data.path(), name), "EIO Путь вне папки дневника") << name;
}

TEST(ProfilePaths, FollowsLinksThatStayInside) {
  TempFolder data, outside;
  fs::create_directory(data.path() / "deleted-graphs");
  fs::create_directory_symlink(data.path() / "deleted-graphs", data.path() / "backups");
  fs::create_symlink(outside.path() / "secret", data.path() / "journal.json");
  outside.writeFile("secret", "x");
  EXPECT_EQ(failureOf(data.path(), "backups/a.json"), "");
  EXPECT_EQ(failureOf(data.path(), "journal.json"), "EIO Путь вне папки дневника");
}

}  // namespace
}  // namespace kivo::profile
