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

// The one path the manifest is served from; serveManifest overwrites what is served here, so the
// latest call decides what a check sees.
constexpr const char* kManifestPath = "/releases/latest/download/latest.json";

std::string releasePath(const std::string& version) {
  // For "2.1.0" this gives "/releases/download/v2.1.0/Kivo_2.1.0_x86_64"; the tests expect a
  // manifest whose url names another version, such as 2.0.9, to be refused at the check.
  return "/releases/download/v" + version + "/Kivo_" + version + "_x86_64";
}

// An ELF header's magic and some body: what a Linux program starts with.
std::string elfBytes(size_t size, char fill = 'k') {
  // size counts the four magic bytes, so elfBytes(64) is 64 bytes long; size must be at least 4.
  return "\x7f"
         "ELF" +
         std::string(size - 4, fill);
}

// Each test gets a fresh temp folder holding the server's files, two signing keys and a program
// folder with a fake executable; context_ routes settings, the executable path, events and the end
// callback back into the fixture.
class UpdateServiceTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so temp_ exists before server_ and both keys use
  // its path.
  UpdateServiceTest()
      : server_(temp_.path()), key_(temp_.path(), "release"), otherKey_(temp_.path(), "other") {
    fs::create_directory(program());
    // The executable gets mode 0750 so the first test can check that the staged copy keeps that
    // mode.
    testing::writeBytes(executable(), elfBytes(64, 'o'));
    ::chmod(executable().c_str(), 0750);
  }

  fs::path program() const { return temp_.path() / "program"; }
  fs::path executable() const { return program() / "kivo"; }
  // The staged name depends on the process id, for example "kivo.update-<pid>" beside kivo.
  fs::path staged() const { return stagedPath(executable(), ::getpid()); }

  UpdateSettings settings() const {
    // The running version is 2.0.2, so only a later release is offered; the certificate authority
    // lets the client accept the local HTTPS server.
    return {server_.location(), key_.publicKey(), "2.0.2", server_.certificateAuthority().string()};
  }

  // Signs `bytes` with `key` and the trusted comment `trusted` (by default the one naming this
  // release) and serves them as the release `version`, with a manifest naming it.
  Json publish(const std::string& version, const std::string& bytes, const SigningKey& key,
               std::string trusted = "") {
    // By default the trusted comment names the release and the platform, for example "Kivo 2.1.0
    // linux-x86_64", which is the form the download checks against.
    if (trusted.empty()) trusted = "Kivo " + version + " linux-x86_64";
    fs::path file = temp_.path() / ("Kivo_" + version);
    // The bytes are written before signing, so the signature covers exactly what is served.
    testing::writeBytes(file, bytes);
    Json manifest = {{"version", version},
                     {"notes", "Новое"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server_.location() + releasePath(version)},
                         {"signature", key.sign(file, trusted)}}}}}};
    server_.serve(releasePath(version), {200, bytes});
    serveManifest(manifest);
    // The manifest is returned so a test can alter it and serve it again through serveManifest.
    return manifest;
  }
  Json publish(const std::string& version, const std::string& bytes) {
    return publish(version, bytes, key_);
  }

  void serveManifest(const Json& manifest) { server_.serve(kManifestPath, {200, manifest.dump()}); }

  std::vector<Json> events() {
    // A copy is taken under the same mutex that the event callback locks, so the caller reads a
    // list that no event is changing.
    std::lock_guard lock(eventsMutex_);
    return events_;
  }

  // The message a command fails with, or "" when it succeeds.
  static std::string failureOf(const std::function<Json()>& command) {
    // Only std::exception is caught; the message returned is its what() text.
    try {
      command();
      return "";
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  // Tests expect only "kivo" here, so any staged or partial file left beside the program shows up
  // in this list.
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
  // Counts calls of the context's last callback; the install test expects it to stay 0 when
  // install refuses.
  int ends_ = 0;
  UpdateState state_;
  // Every callback captures this, so settings() reads server_ and key_ on each call, and a test
  // may replace context_.settings or context_.executable afterwards.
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

  // The manifest has no display_version here, so the offer's displayVersion falls back to the
  // version.
  EXPECT_EQ(checkPortableUpdate(context_),
            (Json{{"version", "2.1.0"}, {"displayVersion", "2.1.0"}, {"notes", "Новое"}}));
  EXPECT_EQ(downloadPortableUpdate(context_), (Json{{"size", 300000}, {"version", "2.1.0"}}));

  EXPECT_EQ(testing::readBytes(staged()), release);
  EXPECT_EQ(staged().filename().string(), "kivo.update-" + std::to_string(::getpid()));
  // The staged program keeps the running one's mode (0750 here), not a fresh file's 0600.
  EXPECT_EQ(fs::status(staged()).permissions(), fs::status(executable()).permissions());

  auto seen = events();
  // At least the Started event and one Progress event.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0]["payload"],
            (Json{{"event", "Started"}, {"data", {{"contentLength", 300000}}}}));
  // Chunk lengths from every Progress event must add up to the full body, 300000 bytes here.
  std::uint64_t received = 0;
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], kProgressEvent);
    EXPECT_EQ(seen[i]["payload"]["event"], "Progress");
    received += seen[i]["payload"]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(received, 300000u);
}

// The first check records an offer for 2.1.0; each later check against a version that is not newer
// returns null, after which a download fails asking for a check.
TEST_F(UpdateServiceTest, NoNewerReleaseEmptiesTheOfferSoADownloadAsksForACheck) {
  publish("2.1.0", elfBytes(100));
  checkPortableUpdate(context_);
  // The running 2.0.2, older releases and a prerelease of 2.0.2 are all expected to count as not
  // newer.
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
  // A display version is shown in the offer and reported by the download; an empty one makes the
  // offer fall back to "2.1.0" while the download reports ""; null falls back in both.
  for (const auto& c : std::vector<Case>{
           {"2.1 beta", "2.1 beta", "2.1 beta"}, {"", "2.1.0", ""}, {nullptr, "2.1.0", "2.1.0"}}) {
    Json manifest = publish("2.1.0", elfBytes(100));
    // publish served the manifest without display_version, so it is changed here and served again.
    manifest["display_version"] = c.displayVersion;
    serveManifest(manifest);
    EXPECT_EQ(checkPortableUpdate(context_)["displayVersion"], c.offered) << c.displayVersion;
    EXPECT_EQ(downloadPortableUpdate(context_)["version"], c.downloaded) << c.displayVersion;
  }
}

// Each tampered release is refused with its message, and nothing is staged beside the program.
TEST_F(UpdateServiceTest, EveryTamperedReleaseIsRefusedAndNothingIsStaged) {
  // The prefix of every download failure; a case's expected message appends the reason.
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
         // The 2.1.1 body is filled with 'x' and the 2.1.0 body with 'k', so the borrowed
         // signature is valid but covers different bytes.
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
           // The trusted comment is swapped inside the decoded signature text, leaving the
           // signature over the comment unchanged, so only the comment check can catch it.
           std::string text = decodeBase64(signature.get<std::string>(), "signature");
           std::string signedName = "trusted comment: Kivo 2.1.0 linux-x86_64";
           text.replace(text.find(signedName), signedName.size(),
                        "trusted comment: Kivo 2.1.9 linux-x86_64");
           signature = testing::base64(text);
         });
       },
       Download, download + "the trusted comment does not match its signature"},
      // A release signed with the trusted key replayed under a newer version's name.
      {"a signed old release served as new",
       [&] { publish("2.1.0", elfBytes(100, 'o'), key_, "Kivo 2.0.1 linux-x86_64"); }, Download,
       download +
           "the signature is for \"Kivo 2.0.1 linux-x86_64\", not \"Kivo 2.1.0 linux-x86_64\""},
      {"the running version offered as new",
       [&] { publish("2.1.0", elfBytes(100, 'o'), key_, "Kivo 2.0.2 linux-x86_64"); }, Download,
       download +
           "the signature is for \"Kivo 2.0.2 linux-x86_64\", not \"Kivo 2.1.0 linux-x86_64\""},
      {"a release for another platform",
       [&] { publish("2.1.0", elfBytes(100), key_, "Kivo 2.1.0 windows-x86_64"); }, Download,
       download +
           "the signature is for \"Kivo 2.1.0 windows-x86_64\", not \"Kivo 2.1.0 linux-x86_64\""},
      {"a trusted comment that names no platform",
       [&] { publish("2.1.0", elfBytes(100), key_, "Kivo 2.1.0"); }, Download,
       download + "the signature is for \"Kivo 2.1.0\", not \"Kivo 2.1.0 linux-x86_64\""},
      {"address that is not the expected release file",
       [&] {
         // The manifest still says 2.1.0 while its url names 2.0.9, so this is refused already at
         // the check.
         publishWith([&](Json& m) {
           m["platforms"]["linux-x86_64"]["url"] = server_.location() + releasePath("2.0.9");
         });
       },
       Check, "Адрес файла обновления не совпадает с Linux-релизом"},
      {"redirect to another address",
       [&] {
         publish("2.1.0", elfBytes(100));
         // The release path now answers 302; the expected status message shows the redirect is not
         // followed to the valid body at /elsewhere.
         server_.serve(releasePath("2.1.0"), {302, "", server_.location() + "/elsewhere"});
         server_.serve("/elsewhere", {200, elfBytes(100)});
       },
       Download, download + "Download request failed with status: 302"},
      {"body that is not a Linux program", [&] { publish("2.1.0", "MZ" + std::string(98, 'w')); },
       Download, notAProgram},
      {"one byte", [&] { publish("2.1.0", "\x7f"); }, Download, notAProgram},
      {"three of the four magic bytes",
       [&] {
         // The fourth byte is 'x' instead of 'F'.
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
         // A 60-byte body against a stated length of 100 leaves 100 - 60 = 40 bytes missing, the
         // number the expected message reports.
         server_.serve(releasePath("2.1.0"), {200, elfBytes(60), "", 100});
       },
       Download, download + "transfer closed with 40 bytes remaining to read"},
      {"manifest that is not JSON",
       [&] {
         // The expected message ends with "…", so only its beginning is compared.
         server_.serve(kManifestPath, {200, "<html>"});
       },
       Check, "Не удалось проверить обновления: the manifest is not JSON…"},
  };
  // All cases share one fixture, so each arrange must serve a fresh manifest over the one the
  // previous case left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    if (c.refusedAt == Download) {
      // For download cases the check must succeed first, so the failure belongs to the download.
      ASSERT_NE(checkPortableUpdate(context_), Json(nullptr));
    }
    std::string message = failureOf([&] {
      return c.refusedAt == Check ? checkPortableUpdate(context_)
                                  : downloadPortableUpdate(context_);
    });
    // "…" is three bytes in UTF-8, so size() - 3 removes exactly the marker.
    if (c.message.ends_with("…"))
      EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
    else
      EXPECT_EQ(message, c.message);
    EXPECT_EQ(programFolderNames(), std::vector<std::string>{"kivo"});
    // The staged file must also be absent from the shared state, checked under its lock.
    std::lock_guard lock(state_.stagedLock);
    EXPECT_FALSE(state_.staged);
  }
}

// After an offer for 2.1.0, a check against a manifest for 2.2.0 whose url points to another host
// fails without replacing that offer.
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

// Each case is refused with its own reason before any request is made, all under the same prefix.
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
    // The lambda captures c by reference, so it is valid only while this iteration's check runs.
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
  // The manifest path answers 301 to a plain-HTTP address; the check fails with that status
  // instead of following it.
  server_.serve(kManifestPath, {301, "", "http://127.0.0.1:9" + std::string(kManifestPath)});
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }),
            "Не удалось проверить обновления: Download request failed with status: 301");
}

TEST_F(UpdateServiceTest, InstallNeedsAStagedFileThatIsStillBesideTheProgram) {
  // Install before any download is refused.
  EXPECT_EQ(failureOf([&] { return installPortableUpdate(context_); }),
            "Сначала загрузи обновление");
  publish("2.1.0", elfBytes(100));
  checkPortableUpdate(context_);
  downloadPortableUpdate(context_);
  // Deleting the staged file after a successful download makes install refuse with another
  // message, and ends_ stays 0.
  fs::remove(staged());
  EXPECT_EQ(failureOf([&] { return installPortableUpdate(context_); }),
            "Временный файл обновления не найден рядом с приложением");
  EXPECT_EQ(ends_, 0);
}

// A server sending one byte at a time keeps neither a check nor a download pending past its
// deadline. The command runs in a child process: without a deadline the test fails after 30 s
// instead of hanging.
TEST_F(UpdateServiceTest, ATricklingServerIsGivenUpAtTheDeadline) {
  context_.settings = [this] {
    UpdateSettings quick = settings();
    // Both deadlines are shortened to 2 seconds, matching the expected message.
    quick.manifestDeadline = quick.downloadDeadline = std::chrono::seconds(2);
    return quick;
  };
  const std::string late = "the release server did not send everything within 2 seconds";
  struct Case {
    std::string name;
    bool manifestTrickles;
    std::string message;
  };
  for (const auto& c :
       std::vector<Case>{{"the manifest", true, "Не удалось проверить обновления: " + late},
                         {"the release file", false,
                          "Не удалось загрузить или проверить подпись обновления: " + late}}) {
    SCOPED_TRACE(c.name);
    std::string release = elfBytes(2000);
    Json manifest = publish("2.1.0", release);
    if (c.manifestTrickles) {
      // The manifest itself trickles in this case, so the check is the command that must give up.
      server_.serve(kManifestPath, {200, manifest.dump(), "", 0, 250});
    } else {
      // In the download case the check runs first, in this process, so the download begins with an
      // offer.
      ASSERT_NE(checkPortableUpdate(context_), Json(nullptr));
      server_.serve(releasePath("2.1.0"), {200, release, "", 0, 250});
    }
    auto message = testing::answerOfChild([&] {
      return failureOf([&] {
        return c.manifestTrickles ? checkPortableUpdate(context_)
                                  : downloadPortableUpdate(context_);
      });
    });
    // An empty answer means the child gave none within the 30 seconds the assertion text names.
    ASSERT_TRUE(message) << "still waiting after 30 seconds";
    EXPECT_EQ(*message, c.message);
    EXPECT_EQ(programFolderNames(), std::vector<std::string>{"kivo"});
  }
}

// The deadlines are whole seconds; tests shorten them through the environment.
TEST(UpdateSettingsTest, DeadlinesAreWholeSecondsFromTheEnvironmentOrTheDefaults) {
  // Unset or empty variables give the defaults of 30 and 600 seconds; "5" and "86400" are taken;
  // 0, -3, "2x", 86401 and a twenty-digit number are refused with the variable's name.
  struct Case {
    std::optional<std::string> manifest, download;
    long manifestSeconds, downloadSeconds;
    std::string error;
  };
  const std::string wrong = " must be a whole number of seconds from 1 to 86400";
  for (const auto& c : std::vector<Case>{
           {std::nullopt, std::nullopt, 30, 600, ""},
           {"", "", 30, 600, ""},
           {"5", "86400", 5, 86400, ""},
           {"0", std::nullopt, 0, 0, "KIVO_UPDATE_MANIFEST_DEADLINE" + wrong},
           {std::nullopt, "-3", 0, 0, "KIVO_UPDATE_DOWNLOAD_DEADLINE" + wrong},
           {"2x", std::nullopt, 0, 0, "KIVO_UPDATE_MANIFEST_DEADLINE" + wrong},
           {"86401", std::nullopt, 0, 0, "KIVO_UPDATE_MANIFEST_DEADLINE" + wrong},
           {"99999999999999999999", std::nullopt, 0, 0, "KIVO_UPDATE_MANIFEST_DEADLINE" + wrong},
       }) {
    SCOPED_TRACE(c.manifest.value_or("(unset)") + " / " + c.download.value_or("(unset)"));
    auto put = [](const char* name, const std::optional<std::string>& value) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    };
    put("KIVO_UPDATE_MANIFEST_DEADLINE", c.manifest);
    put("KIVO_UPDATE_DOWNLOAD_DEADLINE", c.download);
    // A throw on a case expecting success fails the check against "", and success on a case
    // expecting an error fails EXPECT_EQ(c.error, "").
    try {
      UpdateSettings read = updateSettings();
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(read.manifestDeadline.count(), c.manifestSeconds);
      EXPECT_EQ(read.downloadDeadline.count(), c.downloadSeconds);
    } catch (const std::exception& error) {
      EXPECT_EQ(error.what(), c.error);
    }
  }
  ::unsetenv("KIVO_UPDATE_MANIFEST_DEADLINE");
  ::unsetenv("KIVO_UPDATE_DOWNLOAD_DEADLINE");
}

// A packaged install (a folder only root may write) is checked as an ordinary user would be.
TEST_F(UpdateServiceTest, AProgramFolderTheUserCannotWriteGetsNoUpdates) {
  publish("2.1.0", elfBytes(100));
  UpdateSettings fixed = settings();
  context_.settings = [fixed] { return fixed; };
  // The folder becomes writable by its owner only.
  fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  auto message = testing::answerOfChild([this] {
    // setgid comes before setuid because once the user id is dropped the group can no longer be
    // changed; under root the child drops to id 65534.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      return std::string("could not become an ordinary user");
    // A non-root owner could still write, so the child removes its own write permission with 0555.
    if (::geteuid() != 0) ::chmod(program().c_str(), 0555);
    return failureOf([this] { return checkPortableUpdate(context_); });
  });
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, kInstalledCopy);
  std::lock_guard lock(state_.offerLock);
  // The refused check leaves no offer in the state this process sees.
  EXPECT_FALSE(state_.offer);
}

// A copy under /usr belongs to the package manager even for root, who may write there; it is
// told so before anything about the release location, which such a build may not even carry.
TEST_F(UpdateServiceTest, AProgramUnderUsrGetsNoUpdatesEvenWhenItsFolderIsWritable) {
  publish("2.1.0", elfBytes(100));
  // Refused for a path under /usr even though nothing about the folder is checked here.
  context_.executable = [] { return fs::path("/usr/bin/kivo"); };
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }), kInstalledCopy);
  // With empty settings the same message comes back, so the /usr check runs before the settings
  // are validated.
  context_.settings = [] { return UpdateSettings{}; };
  EXPECT_EQ(failureOf([&] { return checkPortableUpdate(context_); }), kInstalledCopy);
  std::lock_guard lock(state_.offerLock);
  EXPECT_FALSE(state_.offer);
}

}  // namespace
}  // namespace kivo::update
