// What self-update needs from the system: the process id, write access to the program's folder, a
// staged copy of the executable that keeps its mode, a private script file and a detached start.
// Each backend implements these.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::platform {

int currentProcessId();

// True while the process exists and has not ended: a zombie waiting to be reaped has ended.
bool processIsRunning(int processId);

// True when this user may create and rename files in `folder`.
bool folderIsWritable(const std::filesystem::path& folder);

// A file being written: created or truncated, never through a link, with the mode of another file.
class OutputFile {
 public:
  // Throws std::system_error with the system's text.
  OutputFile(const std::filesystem::path& file, const std::filesystem::path& modeSource);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Writes every byte and flushes them to the device. Throws std::system_error.
  void writeAllAndFlush(std::string_view bytes);

 private:
  // The backend's open file; defined in its sources.
  struct OpenFile;
  std::unique_ptr<OpenFile> open_;
};

// Writes `text` as a fresh file `name` (mode 0700, an earlier file of that name replaced) in this
// user's private runtime folder and returns its path. Throws std::exception with the reason.
std::filesystem::path writePrivateScript(std::string_view name, std::string_view text);

// Starts `arguments[0]` with the rest as its arguments in a session of its own, with no standard
// streams and no other descriptor of this process, without waiting for it, and gives its process
// id. Throws std::system_error.
int startDetached(const std::vector<std::string>& arguments);

}  // namespace kivo::platform
