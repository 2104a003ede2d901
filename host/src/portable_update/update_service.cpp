/*
 * Implements the three update commands bound at the end of the file. check fetches and parses the
 * manifest; download fetches and verifies the offered release and writes it beside the executable;
 * install starts the swap script detached and then ends the program. The commands pass work along
 * through context.state. check stores the offer under offerLock, download reads it and stores the
 * staged path under stagedLock, and install reads and clears that path, so the commands must run
 * in that order. Each step rethrows lower errors behind a prefix that names the step.
 */
#include "portable_update/update_service.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/interface/process.h"
#include "portable_update/http_fetch.h"
#include "portable_update/installation.h"
#include "portable_update/minisign.h"
#include "portable_update/semver.h"
#include "portable_update/swap_script.h"

namespace kivo::update {
namespace fs = std::filesystem;
namespace {

// A 1 MiB cap: a larger manifest stops the transfer and is refused.
constexpr std::uint64_t kManifestLimit = 1048576;
// Split into two literals because E and F are hex digits: written as one, "\x7fELF" would read
// them into the escape.
constexpr std::string_view kElfMagic =
    "\x7f"
    "ELF";

// Keeps the caught error's text after the prefix; the rethrown type is always runtime_error.
[[noreturn]] void fail(std::string_view prefix, const std::exception& error) {
  throw std::runtime_error(std::string(prefix) + ": " + error.what());
}

// Every release goes beside the executable, and only a copy the user placed replaces itself.
void requireSelfUpdatingCopy(UpdateContext& context) {
  // An empty parent means no folder could be taken from the path.
  fs::path executable = context.executable();
  if (executable.parent_path().empty())
    throw std::runtime_error("Не удалось определить папку приложения");
  if (!updatesItself(executable)) throw std::runtime_error(kInstalledCopy);
}

struct Prepared {
  UpdateSettings settings;
  MinisignKey key;
};

// Checks the configuration before any network request: the location must be present and use https,
// the key must be present and parse, and the current version must be a valid semantic version. Any
// failure, including a throwing settings() call, is rethrown under one prefix.
Prepared prepare(UpdateContext& context) {
  try {
    Prepared prepared{context.settings(), {}};
    if (prepared.settings.releaseLocation.empty())
      throw std::runtime_error("no release location is configured");
    if (!prepared.settings.releaseLocation.starts_with("https://"))
      throw std::runtime_error("the release location must be an https:// address");
    if (prepared.settings.publicKey.empty())
      throw std::runtime_error("no signature public key is configured");
    prepared.key = parsePublicKey(prepared.settings.publicKey);
    // Parsed only to fail early; the result is thrown away and parsed again when versions are
    // compared.
    parseVersion(prepared.settings.currentVersion);
    return prepared;
  } catch (const std::exception& error) {
    fail("Не удалось подготовить проверку обновлений", error);
  }
}

// Gives nothing when the manifest's version is equal to or older than the running one.
std::optional<Release> newerRelease(const UpdateSettings& settings) {
  try {
    FetchResult fetched = fetch(manifestAddress(settings.releaseLocation),
                                {.accept = "application/json",
                                 .maxBytes = kManifestLimit,
                                 .certificateAuthority = settings.certificateAuthority,
                                 .deadline = settings.manifestDeadline});
    // The body was cut off at the limit, so it is refused rather than parsed.
    if (fetched.overLimit) throw std::runtime_error("the manifest is too large");
    Release release = parseManifest(fetched.body);
    if (compareVersions(parseVersion(release.version), parseVersion(settings.currentVersion)) <= 0)
      return std::nullopt;
    return release;
  } catch (const std::exception& error) {
    fail("Не удалось проверить обновления", error);
  }
}

// displayVersion falls back to the version when the manifest's value is missing, not text, or
// empty.
Json offerOf(const Release& release) {
  bool shown = release.displayVersion && release.displayVersion->is_string() &&
               !release.displayVersion->get<std::string>().empty();
  return {{"version", release.version},
          {"displayVersion", shown ? *release.displayVersion : Json(release.version)},
          {"notes", release.notes}};
}

// Keeps what download needs (url, signature and version) plus the whole manifest; display_version
// is kept only when present, in whatever JSON type it has.
Json stateOf(const Release& release) {
  Json stored = {{"version", release.version},
                 {"notes", release.notes},
                 {"url", release.url},
                 {"signature", release.signature},
                 {"manifest", release.manifest}};
  if (release.displayVersion) stored["display_version"] = *release.displayVersion;
  return stored;
}

// The download's progress events: "Started" once with the first chunk, then one per chunk.
FetchOptions downloadOptions(UpdateContext& context, const UpdateSettings& settings) {
  FetchOptions options{.accept = "application/octet-stream",
                       .maxBytes = kDownloadLimit,
                       .certificateAuthority = settings.certificateAuthority,
                       .deadline = settings.downloadDeadline};
  // These lambdas hold a reference to context and are used only by the fetch that takes these
  // options.
  options.onStart = [&context](std::optional<std::uint64_t> length) {
    // An unknown length is sent as null.
    context.emit(kProgressEvent,
                 {{"event", "Started"},
                  {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
  };
  options.onChunk = [&context](std::uint64_t length) {
    context.emit(kProgressEvent, {{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
  };
  return options;
}

// The signature's trusted comment names the release it was made for; a signed older release served
// under a newer version's name (a downgrade, or the running version offered again) is refused.
void requireSignedFor(std::string_view signedName, std::string_view version) {
  // For version 2.1.0 the comment must be exactly "Kivo 2.1.0 linux-x86_64"; a comment that names
  // another version or platform fails.
  std::string expected = signedReleaseName(version);
  if (signedName != expected)
    throw std::runtime_error("the signature is for \"" + std::string(signedName) + "\", not \"" +
                             expected + "\"");
}

std::string downloadVerified(UpdateContext& context, const Prepared& prepared, const Json& offer) {
  FetchResult fetched;
  try {
    fetched =
        fetch(offer.at("url").get<std::string>(), downloadOptions(context, prepared.settings));
    // The signature is checked only on a body that arrived whole; an oversized body skips the
    // check and is refused below.
    if (!fetched.overLimit)
      requireSignedFor(
          verifySignature(prepared.key, fetched.body, offer.at("signature").get<std::string>()),
          offer.at("version").get<std::string>());
  } catch (const std::exception& error) {
    fail("Не удалось загрузить или проверить подпись обновления", error);
  }
  // Outside the try, so this message gets no prefix: even a correctly signed file must begin with
  // the ELF magic.
  if (fetched.overLimit || fetched.body.size() < kElfMagic.size() ||
      !fetched.body.starts_with(kElfMagic))
    throw std::runtime_error("Загруженный файл не похож на приложение для Linux");
  return std::move(fetched.body);
}

// Creating the file and writing it are separate steps, so each failure carries its own message.
void writeStaged(const fs::path& staged, const fs::path& executable, std::string_view bytes) {
  std::optional<platform::OutputFile> file;
  try {
    file.emplace(staged, executable);
  } catch (const std::exception& error) {
    fail("Не удалось сохранить обновление рядом с приложением", error);
  }
  try {
    file->writeAllAndFlush(bytes);
  } catch (const std::exception& error) {
    fail("Не удалось записать обновление", error);
  }
}

// The name carries the process id: process 4321 gives kivo-update-4321.sh.
fs::path scriptFor(int processId) {
  try {
    return platform::writePrivateScript("kivo-update-" + std::to_string(processId) + ".sh",
                                        kSwapScript);
  } catch (const std::exception& error) {
    fail("Не удалось подготовить замену приложения", error);
  }
}

}  // namespace

// Beside the executable, named after it plus ".update-" and the process id: Kivo in process 4321
// becomes Kivo.update-4321.
fs::path stagedPath(const fs::path& executable, int processId) {
  return executable.parent_path() /
         (executable.filename().string() + ".update-" + std::to_string(processId));
}

Json checkPortableUpdate(UpdateContext& context) {
  // A copy that cannot replace itself is refused before any configuration or network work.
  requireSelfUpdatingCopy(context);
  Prepared prepared = prepare(context);
  std::optional<Release> release = newerRelease(prepared.settings);
  // The url must be exactly the one formed from the configured location and the manifest's
  // version, so a manifest cannot send the download anywhere else.
  if (release &&
      release->url != expectedDownloadAddress(prepared.settings.releaseLocation, release->version))
    throw std::runtime_error("Адрес файла обновления не совпадает с Linux-релизом");
  std::lock_guard lock(context.state.offerLock);
  // A check that finds nothing clears any earlier offer, so a later download is refused.
  context.state.offer = release ? std::optional<Json>(stateOf(*release)) : std::nullopt;
  return release ? offerOf(*release) : Json(nullptr);
}

Json downloadPortableUpdate(UpdateContext& context) {
  std::optional<Json> offer;
  {
    std::lock_guard lock(context.state.offerLock);
    // Copied out under the lock and used unlocked, so a check running meanwhile cannot change this
    // download.
    offer = context.state.offer;
  }
  if (!offer) throw std::runtime_error("Сначала проверь наличие обновления");
  // The settings and key are read and checked again rather than carried over from the check.
  Prepared prepared = prepare(context);
  std::string bytes = downloadVerified(context, prepared, *offer);
  fs::path executable = context.executable();
  if (executable.parent_path().empty())
    throw std::runtime_error("Не удалось определить папку приложения");
  if (executable.filename().empty())
    throw std::runtime_error("Не удалось определить имя приложения");
  // Uses this process's id; install later hands the same id to the script.
  fs::path staged = stagedPath(executable, platform::currentProcessId());
  writeStaged(staged, executable, bytes);
  {
    // Set only after writeStaged returns, so a failed write leaves no staged path behind.
    std::lock_guard lock(context.state.stagedLock);
    context.state.staged = staged;
  }
  auto display = offer->find("display_version");
  bool shown = display != offer->end() && display->is_string();
  // Reports display_version whenever it is text, even empty text, and the plain version otherwise.
  return {{"size", bytes.size()}, {"version", shown ? *display : (*offer)["version"]}};
}

Json installPortableUpdate(UpdateContext& context) {
  std::optional<fs::path> staged;
  {
    std::lock_guard lock(context.state.stagedLock);
    staged = context.state.staged;
  }
  if (!staged) throw std::runtime_error("Сначала загрузи обновление");
  fs::path executable = context.executable();
  std::error_code error;
  // The staged file must still be a regular file in the executable's folder; with an error code, a
  // missing file gives false instead of throwing.
  if (staged->parent_path() != executable.parent_path() || !fs::is_regular_file(*staged, error))
    throw std::runtime_error("Временный файл обновления не найден рядом с приложением");
  int processId = platform::currentProcessId();
  fs::path script = scriptFor(processId);
  try {
    // The script gets the program path, the staged file and this process's id, and it waits for
    // this process to end before it swaps.
    platform::startDetached({"/bin/sh", script.string(), executable.string(), staged->string(),
                             std::to_string(processId)});
  } catch (const std::exception& failure) {
    fail("Не удалось запустить замену приложения", failure);
  }
  {
    // Cleared only after the script has started, so a failed launch leaves the download ready to
    // install again.
    std::lock_guard lock(context.state.stagedLock);
    context.state.staged.reset();
  }
  // The program is ended from a detached thread kEndDelayMs later, not by this call; endProgram is
  // captured by copy.
  std::thread([end = context.endProgram] {
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndDelayMs));
    end();
  }).detach();
  return nullptr;
}

// Each handler ignores its JSON argument and holds a reference to context, so context must outlive
// the table.
void bindUpdateCommands(CommandTable& table, UpdateContext& context) {
  table.bind("check_portable_update",
             [&context](const Json&) { return checkPortableUpdate(context); });
  table.bind("download_portable_update",
             [&context](const Json&) { return downloadPortableUpdate(context); });
  table.bind("install_portable_update",
             [&context](const Json&) { return installPortableUpdate(context); });
}

}  // namespace kivo::update
