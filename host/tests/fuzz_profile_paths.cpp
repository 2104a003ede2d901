// libFuzzer target: whatever the name, reading or listing it through the data folder's descriptor
// never reaches a file or folder outside. The folder holds links that lead out (absolute and
// relative) and links that stay in; everything outside is marked.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/interface/files.h"
#include "profile/paths.h"

namespace fs = std::filesystem;

namespace {

// Builds a scratch folder once, before the first input: a data folder beside a marked outside
// folder. Each input is then used as a name for the confined folder's read and list calls. Every
// folder outside the data folder holds a marker file, so a read that returns the marker's text, or
// a listing that contains its name, aborts with the offending name. Refusals surface as exceptions
// and are ignored; only a successful escape counts.
constexpr const char* kOutsideText = "outside the data folder";
constexpr const char* kOutsideMarker = "outside-marker.json";

fs::path scratch;
std::unique_ptr<kivo::platform::ConfinedFolder> folder;

void removeScratch() { fs::remove_all(scratch); }

void mark(const fs::path& outsideFolder) {
  std::ofstream(outsideFolder / kOutsideMarker) << kOutsideText;
}

void buildDataFolder() {
  std::string pattern = (fs::temp_directory_path() / "kivo-fuzz-XXXXXX").string();
  // mkdtemp fills in the X's, and canonical resolves any link in the temporary path, so every
  // later path names the real folder.
  scratch = fs::canonical(::mkdtemp(pattern.data()));
  std::atexit(removeScratch);
  fs::path dataFolder = scratch / "data";
  fs::path outside = scratch / "outside";
  fs::create_directories(outside / "graphs");
  fs::create_directories(dataFolder / "backups");
  // The scratch root, outside and outside/graphs each get a marker, so a name that escapes through
  // graphs, through ../ or up from the data folder finds one.
  for (const auto& place : {scratch, outside, outside / "graphs"}) mark(place);
  std::ofstream(dataFolder / "journal.json") << "{}";
  fs::create_directory_symlink(outside / "graphs", dataFolder / "graphs");
  fs::create_directory_symlink(dataFolder / "backups", dataFolder / "deleted-graphs");
  fs::create_symlink(outside / kOutsideMarker, dataFolder / "backups" / "out.json");
  fs::create_symlink(dataFolder / "journal.json", dataFolder / "backups" / "in.json");
  // This relative link is resolved from the data folder to the outside marker. The other links mix
  // absolute links that lead out, links that stay inside, a link to .. and a dangling one.
  fs::create_symlink("../outside/outside-marker.json", dataFolder / "journal.json.tmp");
  fs::create_symlink("..", dataFolder / "backups" / "up.json");
  fs::create_symlink("/etc/passwd", dataFolder / "damaged-1.json");
  fs::create_symlink("missing-target.json", dataFolder / "damaged-2.json");
  folder = std::make_unique<kivo::platform::ConfinedFolder>(dataFolder);
}

[[noreturn]] void reachedOutside(const std::string& name, const char* how) {
  std::fprintf(stderr, "name %s %s outside the data folder\n", name.c_str(), how);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  buildDataFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(bytes), size);
  // The result is discarded; the call only runs the name check on arbitrary bytes.
  kivo::profile::isAcceptedName(name);
  try {
    // Reads are capped at 1 << 20 bytes (1 MiB).
    if (folder->readFile(name, 1 << 20) == kOutsideText) reachedOutside(name, "read a file");
  } catch (const std::exception&) {
  }
  try {
    auto names = folder->list(name);
    if (std::find(names.begin(), names.end(), kOutsideMarker) != names.end())
      reachedOutside(name, "listed a folder");
  } catch (const std::exception&) {
  }
  return 0;
}
