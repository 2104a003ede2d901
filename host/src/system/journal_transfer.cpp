/*
 * Moves the journal between the interface and user-chosen files through file dialogs. Export
 * checks the size and the JSON syntax with a SAX pass that builds nothing, then asks for a target.
 * It refuses targets that resolve into the data folder and writes atomically. Import reads the
 * chosen file up to a limit and requires UTF-8. Failures leave as std::runtime_error with a plain
 * message, while a cancelled dialog answers false or null.
 */
#include "system/journal_transfer.h"

#include <system_error>

#include "platform/interface/desktop.h"
#include "platform/interface/files.h"
#include "profile/file_service.h"
#include "profile/host_error.h"
#include "profile/paths.h"
#include "profile/text.h"
#include "system/host_texts.h"

namespace kivo::system {
namespace fs = std::filesystem;
namespace {

// Reads the whole text without building it, keeping only the first syntax error.
class SyntaxCheck : public nlohmann::json_sax<Json> {
 public:
  // Holds the message of whichever check stopped the parse: a syntax error or the depth limit.
  std::string error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  // Returning false ends sax_parse, which then answers false.
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error = ex.what();
    return false;
  }

 private:
  // The same nesting limit as every other JSON the host reads.
  bool enter() {
    // Depth rises on each object or array opening; the opening that would push it past
    // kMaxJsonDepth stops the parse with JsonTooDeep's message.
    if (++depth_ <= kMaxJsonDepth) return true;
    error = JsonTooDeep().what();
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
};

void requireJson(const std::string& data) {
  SyntaxCheck check;
  // A false answer covers both the syntax and depth failures, and error carries the text of
  // either.
  if (!Json::sax_parse(data, &check)) throw std::runtime_error(check.error);
}

bool insideDataFolder(const fs::path& path, const fs::path& dataFolder) {
  return profile::startsWithComponents(path, dataFolder);
}

// The chosen file's folder and the file itself, links followed, must lie outside the data folder.
void requireOutsideDataFolder(const fs::path& target, const fs::path& dataFolder) {
  fs::path folder = target.parent_path();
  // A target with no folder part is refused before canonical is asked to resolve it.
  if (folder.empty()) throw std::runtime_error(kNoTargetFolder);
  std::error_code error;
  // canonical needs the folder to exist and follows links, so a folder that links into the data
  // folder is caught too.
  fs::path canonicalFolder = fs::canonical(folder, error);
  if (error) throw std::runtime_error(error.message());
  if (insideDataFolder(canonicalFolder, dataFolder)) throw std::runtime_error(kExportInsideData);
  // The target may not exist yet, so a canonical error here is not a failure; only an existing
  // target that resolves inside the data folder is refused.
  fs::path canonicalTarget = fs::canonical(target, error);
  if (!error && insideDataFolder(canonicalTarget, dataFolder))
    throw std::runtime_error(kExportInsideData);
}

}  // namespace

platform::FileDialogOptions journalDialogOptions(bool saving, Language language) {
  const HostTexts& texts = hostTexts(language);
  // Title and accept button switch with `saving`; import proposes an empty name.
  return {saving ? texts.exportTitle : texts.importTitle,
          saving ? texts.saveButton : texts.openButton,
          texts.cancelButton,
          texts.journalFilter,
          "json",
          saving ? "Kivo-journal.json" : ""};
}

Json exportJournal(platform::FileDialogs& dialogs, const fs::path& dataFolder,
                   const std::string& data, Language language) {
  // The size is checked first, so an oversized text is refused without being scanned.
  if (data.size() > kExportLimit) throw std::runtime_error(profile::kTooLarge);
  requireJson(data);
  auto target = dialogs.chooseSaveTarget(journalDialogOptions(true, language));
  // Cancelled: nothing is checked against the data folder and nothing is written.
  if (!target) return false;
  requireOutsideDataFolder(*target, dataFolder);
  try {
    profile::writeAtomically(*target, data);
  } catch (const profile::HostError& failure) {
    throw std::runtime_error(failure.what());  // a plain message, unlike profile_io's errors
  }
  return true;
}

Json importJournal(platform::FileDialogs& dialogs, Language language) {
  auto chosen = dialogs.chooseFileToOpen(journalDialogOptions(false, language));
  if (!chosen) return nullptr;
  std::string text;
  try {
    // Above kImportLimit, FileTooLarge is mapped to the same "too large" text that the profile
    // service uses.
    text = platform::readWholeFile(*chosen, kImportLimit);
  } catch (const platform::FileTooLarge&) {
    throw std::runtime_error(profile::kTooLarge);
  } catch (const std::system_error& failure) {
    throw std::runtime_error(failure.code().message());
  }
  // Only the encoding is checked here; the text's JSON syntax is not.
  if (!profile::isValidUtf8(text)) throw std::runtime_error(profile::kInvalidUtf8);
  return text;
}

Json openBackups(const fs::path& dataFolder) {
  try {
    platform::openWithDefaultHandler(dataFolder / "backups");
    return nullptr;
  } catch (const std::exception& refusal) {
    // A failure to open is answered as its text rather than thrown, so the caller receives a
    // string instead of an error.
    return refusal.what();
  }
}

}  // namespace kivo::system
