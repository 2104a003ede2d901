// libFuzzer target: whatever the name, path resolution either refuses it or yields a path whose
// canonical form lies inside the data folder. The folder holds links that lead out and links that
// stay in.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "profile/host_error.h"
#include "profile/paths.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch, dataFolder;

void removeScratch() { fs::remove_all(scratch); }

void buildDataFolder() {
  std::string pattern = (fs::temp_directory_path() / "kivo-fuzz-XXXXXX").string();
  scratch = fs::canonical(::mkdtemp(pattern.data()));
  std::atexit(removeScratch);
  dataFolder = scratch / "data";
  fs::path outside = scratch / "outside";
  fs::create_directories(outside / "graphs");
  fs::create_directories(dataFolder / "backups");
  std::ofstream(outside / "secret.json") << "{}";
  std::ofstream(dataFolder / "journal.json") << "{}";
  fs::create_directory_symlink(outside / "graphs", dataFolder / "graphs");
  fs::create_directory_symlink(dataFolder / "backups", dataFolder / "deleted-graphs");
  fs::create_symlink(outside / "secret.json", dataFolder / "backups" / "out.json");
  fs::create_symlink(dataFolder / "journal.json", dataFolder / "backups" / "in.json");
  fs::create_symlink("../outside/secret.json", dataFolder / "journal.json.tmp");
  fs::create_symlink("/etc/passwd", dataFolder / "damaged-1.json");
  fs::create_symlink("missing-target.json", dataFolder / "damaged-2.json");
}

bool inside(const fs::path& path) {
  auto [folderEnd, pathAt] =
      std::mismatch(dataFolder.begin(), dataFolder.end(), path.begin(), path.end());
  return folderEnd == dataFolder.end();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  buildDataFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string name(reinterpret_cast<const char*>(bytes), size);
  fs::path resolved;
  try {
    resolved = kivo::profile::resolveProfilePath(dataFolder, name);
  } catch (const kivo::profile::HostError&) {
    return 0;
  }
  if (!kivo::profile::isAcceptedName(name) || !inside(fs::weakly_canonical(resolved))) {
    std::fprintf(stderr, "name %s resolved outside: %s\n", name.c_str(), resolved.c_str());
    std::abort();
  }
  return 0;
}
