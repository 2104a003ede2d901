// The update commands against a local HTTPS release location with releases signed by minisign:
// the offer, the download with its events and staged file, every tampered release refused with
// nothing staged, and the install's preconditions.
#include "portable_update/update_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>

#include "child_process.h"
#include "portable_update/minisign.h"
#include "release_server.h"
#include "temp_folder.h"

namespace kivo::update {
namespace {
namespace fs = std::filesystem;
using testing::ReleaseServer;
using testing::ServedFile;
using testing::SigningKey;
using testing::TempFolder;

constexpr const char* kManifestPath = "/releases/latest/download/latest.json";

std::string releasePath(const std::string& version) {
  return "/releases/download/v" + version + "/Kivo_" + version + "_x86_64";
}

// An ELF header's magic and some body: what a Linux program starts with.
std::string elfBytes(size_t size, char fill = 'k') {
  return "\x7f"
         "ELF" +
         std::string(size - 4, fill);
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  UpdateServiceTest()
      : server_(temp_.path()), key_(temp_.path(), "release"), otherKey_(temp_.path(), "other") {
    fs::create_directory(program());
    testing::writeBytes(executable(), elfBytes(64, 'o'));
    ::chmod(executable().c_str(), 0750);
  }

  fs::path program() const { return temp_.path() / "program"; }
  fs::path executable() const { return program() / "kivo"; }
  fs::path staged() const { return stagedPath(executable(), ::getpid()); }

  UpdateSettings settings() const {
    return {server_.location(), key_.publicKey(), "2.0.2", server_.certificateAuthority().string()};
  }

  // Signs `bytes` as the release `version` with `key` and serves both the file and a manifest.
  Json publish(const std::string& version, const std::string& bytes, const SigningKey& key,
               const std::string& trusted = "release") {
    fs::path file = temp_.path() / ("Kivo_" + version);
    testing::writeBytes(file, bytes);
    Json manifest = {{"version", version},
                     {"notes", "Новое"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server_.location() + releasePath(version)},
                         {"signature", key.sign(file, trusted)}}}}}};
    server_.serve(releasePath(version), {200, bytes});
    serveManifest(manifest);
    return manifest;
  }
  Json publish(const std::string& version, const std::string& bytes) {
    return publish(version, bytes, key_);
  }

  void serveManifest(const Json& manifest) { server_.serve(kManifestPath, {200, manifest.dump()}); }

  std::vector<Json> events() {
    std::lock_guard lock(eventsMutex_);
    return events_;
  }

  // The message a command fails with, or "" when it succeeds.
  static std::string failureOf(const std::function<Json()>& command) {
    try {
      command();
      return "";
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  std::vector<std::string> programFolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(program()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempFolder temp_;
  ReleaseServer server_;
  SigningKey key_, otherKey_;
  std::mutex eventsMutex_;
  std::vector<Json> events_;
  int ends_ = 0;
  UpdateState state_;
  UpdateContext context_{state_, [this] { return settings(); }, [this] { return executable(); },
                         [this](std::string_view event, const Json& payload) {
                           std::lock_guard lock(eventsMutex_);
                           events_.push_back({{"event", event}, {"payload", payload}});
                         },
                         [this] { ++ends_; }};
};

TEST_F(UpdateServiceTest, ANewerSignedReleaseIsOfferedDownloadedAndStagedBesideTheProgram) {
  std::string release = elfBytes(300000);
  publish("2.1.0", release);

  EXPECT_EQ(checkPortableUpdate(context_),
            (Json{{"version", "2.1.0"}, {"displayVersion", "2.1.0"}, {"notes", "Новое"}}));
  EXPECT_EQ(downloadPortableUpdate(context_), (Json{{"size", 300000}, {"version", "2.1.0"}}));

  EXPECT_EQ(testing::readBytes(staged()), release);
  EXPECT_EQ(staged().filename().string(), "kivo.update-" + std::to_string(::getpid()));
  // The staged program keeps the running one's mode (0750 here), not a fresh file's 0600.
  EXPECT_EQ(fs::status(staged()).permissions(), fs::status(executable()).permissions());

  auto seen = events();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0]["payload"],
            (Json{{"event", "Started"}, {"data", {{"contentLength", 300000}}}}));
  std::uint64_t received = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], kProgressEvent);
    EXPECT_EQ(seen[i]["payload"]["event"], "Progress");
    received += seen[i]["payload"]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, 300000u);
}

TEST_F(UpdateServiceTest, NoNewerReleaseEmptiesTheOfferSoADownloadAsksForACheck) {
  publish("2.1.0", elfBytes(100));
  checkPortableUpdate(context_);
  for (const char* version : {"2.0.2", "2.0.1", "2.0.2-beta.1", "1.99.99"}) {
    publish(version, elfBytes(100));
    EXPECT_EQ(checkPortableUpdate(context_), Json(nullptr)) << version;
  }
  EXPECT_EQ(failureOf([&] { return downloadPortableUpdate(context_); }),
            "Сначала проверь наличие обновления");
}

TEST_F(UpdateServiceTest, TheDisplayVersionNamesTheOfferAndTheDownloadAsTheManifestHasIt) {
  struct Case {
    Json displayVersion;
    Json offered, downloaded;
  };
  for (const auto& c : std::vector<Case>{
           {"2.1 beta", "2.1 beta", "2.1 beta"}, {"", "2.1.0", ""}, {nullptr, "2.1.0", "2.1.0"}}) {
    Json manifest = publish("2.1.0", elfBytes(100));
    manifest["display_version"] = c.displayVersion;
    serveManifest(manifest);
    EXPECT_EQ(checkPortableUpdate(context_)["displayVersion"], c.offered) << c.displayVersion;
    EXPECT_EQ(downloadPortableUpdate(context_)["version"], c.downloaded) << c.displayVersion;
  }
}

// Each tampered release is refused with its message, and nothing is staged beside the program.
TEST_F(UpdateServiceTest, EveryTamperedReleaseIsRefusedAndNothingIsStaged) {
  const std::string download = "Не удалось загрузить или проверить подпись обновления: ";
  const std::string notAProgram = "Загруженный файл не похож на приложение для Linux";
  enum Stage { Check, Download };
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Stage refusedAt;
    std::string message;  // the whole message, or its beginning when it ends with "…"
  };
  auto publishWith = [this](const std::function<void(Json&)>& change) {
    Json manifest = publish("2.1.0", elfBytes(100));
    change(manifest);
    serveManifest(manifest);
  };
  std::vector<Case> cases = {
      {"signature of another file",
       [&] {
         Json other = publish("2.1.1", elfBytes(100, 'x'));
         publishWith([&](Json& m) {
           m["platforms"]["linux-x86_64"]["signature"] =
               other["platforms"]["linux-x86_64"]["signature"];
         });
       },
       Download, download + "the signature does not match the file"},
      {"signature by another key", [&] { publish("2.1.0", elfBytes(100), otherKey_); }, Download,
       download + "the signature was made with another key"},
      {"altered trusted comment",
       [&] {
         publishWith([&](Json& m) {
           auto& signature = m["platforms"]["linux-x86_64"]["signature"];
           std::string text = decodeBase64(signature.get<std::string>(), "signature");
           text.replace(text.find("trusted comment: release"), 24, "trusted comment: relaxed");
           signature = testing::base64(text);
         });
       },
       Download, download + "the trusted comment does not match its signature"},
      {"address that is not the expected release file",
       [&] {
         publishWith([&](Json& m) {
           m["platforms"]["linux-x86_64"]["url"] = server_.location() + releasePath("2.0.9");
         });
       },
       Check, "Адрес файла обновления не совпадает с Linux-релизом"},
      {"redirect to another address",
       [&] {
         publish("2.1.0", elfBytes(100));
         server_.serve(releasePath("2.1.0"), {302, "", server_.location() + "/elsewhere"});
         server_.serve("/elsewhere", {200, elfBytes(100)});
       },
       Download, download + "Download request failed with status: 302"},
      {"body that is not a Linux program", [&] { publish("2.1.0", "MZ" + std::string(98, 'w')); },
       Download, notAProgram},
      {"one byte", [&] { publish("2.1.0", "\x7f"); }, Download, notAProgram},
      {"three of the four magic bytes",
       [&] {
         publish("2.1.0",
                 "\x7f"
                 "ELx" +
                     std::string(96, 'k'));
       },
       Download, notAProgram},
      {"over 50 MiB", [&] { publish("2.1.0", elfBytes(kDownloadLimit + 1)); }, Download,
       notAProgram},
      {"truncated transfer",
       [&] {
         publish("2.1.0", elfBytes(100));
         server_.serve(releasePath("2.1.0"), {200, elfBytes(60), "", 100});
       },
       Download, download + "transfer closed with 40 bytes remaining to read"},
      {"manifest that is not JSON",
       [&] {
         server_.serve(kManifestPath, {200, "<html>"});
       },
       Check, "Не удалось проверить обновления: the manifest is not JSON…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    if (c.refusedAt == Download) ASSERT_NE(checkPortableUpdate(context_), Json(nullptr));
    std::string message = failureOf([&] {
      return c.refusedAt == Check ? checkPortableUpdate(context_)
                                  : downloadPortableUpdate(context_);
    });
    if (c.message.ends_with("…"))
      EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
    else
      EXPECT_EQ(message, c.message);
    EXPECT_EQ(programFolderNames(), std::vector<std::string>{"kivo"});
    std::lock_guard lock(state_.stagedLock);
    EXPECT_FALSE(state_.staged);
  }
}

TEST_F(UpdateServiceTest, AMismatchedAddressLeavesTheEarlierOfferInPlace) {
  publish("2.1.0", elfBytes(100));
  checkPortableUpdate(context_);
  Json moved = publish("2.2.0", elfBytes(100));
  moved["platforms"]["linux-x86_64"]["url"] = "https://example.org" + releasePath("2.2.0");
  serveManifest(moved);
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }),
            "Адрес файла обновления не совпадает с Linux-релизом");
  std::lock_guard lock(state_.offerLock);
  EXPECT_EQ((*state_.offer)["version"], "2.1.0");
}

TEST_F(UpdateServiceTest, SettingsThatCannotBeTrustedStopTheCheckBeforeAnyRequest) {
  struct Case {
    std::string location, key, message;
  };
  const std::string prefix = "Не удалось подготовить проверку обновлений: ";
  for (const auto& c : std::vector<Case>{
           {"http://127.0.0.1:9", key_.publicKey(),
            "the release location must be an https:// address"},
           {"", key_.publicKey(), "no release location is configured"},
           {server_.location(), "", "no signature public key is configured"},
           {server_.location(), "bm90IGEga2V5", "the public key is not a minisign public key file"},
       }) {
    context_.settings = [&] {
      UpdateSettings s = settings();
      s.releaseLocation = c.location;
      s.publicKey = c.key;
      return s;
    };
    EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }), prefix + c.message);
  }
}

TEST_F(UpdateServiceTest, ARedirectedManifestIsNotFollowed) {
  Json manifest = publish("2.1.0", elfBytes(100));
  server_.serve(kManifestPath, {301, "", "http://127.0.0.1:9" + std::string(kManifestPath)});
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }),
            "Не удалось проверить обновления: Download request failed with status: 301");
}

TEST_F(UpdateServiceTest, InstallNeedsAStagedFileThatIsStillBesideTheProgram) {
  EXPECT_EQ(failureOf([&] { return installPortableUpdate(context_); }),
            "Сначала загрузи обновление");
  publish("2.1.0", elfBytes(100));
  checkPortableUpdate(context_);
  downloadPortableUpdate(context_);
  fs::remove(staged());
  EXPECT_EQ(failureOf([&] { return installPortableUpdate(context_); }),
            "Временный файл обновления не найден рядом с приложением");
  EXPECT_EQ(ends_, 0);
}

// A packaged install (a folder only root may write) is checked as an ordinary user would be.
TEST_F(UpdateServiceTest, AProgramFolderTheUserCannotWriteGetsNoUpdates) {
  publish("2.1.0", elfBytes(100));
  UpdateSettings fixed = settings();
  context_.settings = [fixed] { return fixed; };
  fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  auto message = testing::answerOfChild([this] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return std::string("could not become an ordinary user");
    if (::geteuid() != 0) ::chmod(program().c_str(), 0555);
    return failureOf([this] { return checkPortableUpdate(context_); });
  });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, kInstalledCopy);
  std::lock_guard lock(state_.offerLock);
  EXPECT_FALSE(state_.offer);
}

// A copy under /usr belongs to the package manager even for root, who may write there; it is
// told so before anything about the release location, which such a build may not even carry.
TEST_F(UpdateServiceTest, AProgramUnderUsrGetsNoUpdatesEvenWhenItsFolderIsWritable) {
  publish("2.1.0", elfBytes(100));
  context_.executable = [] { return fs::path("/usr/bin/kivo"); };
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }), kInstalledCopy);
  context_.settings = [] { return UpdateSettings{}; };
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }), kInstalledCopy);
  std::lock_guard lock(state_.offerLock);
  EXPECT_FALSE(state_.offer);
}

}  // namespace
}  // namespace kivo::update
