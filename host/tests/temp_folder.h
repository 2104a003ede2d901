// A canonical temporary data folder, removed after the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kivo::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-test-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX of the buffer in place and creates the folder with
    // owner-only access; canonical resolves symlinks in the temp path, so paths built from path()
    // compare equal to resolved ones.
    path_ = std::filesystem::canonical(::mkdtemp(pattern.data()));
  }
  // remove_all deletes the folder and everything written into it when the object leaves scope.
  ~TempFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string readFile(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path path_;
};

}  // namespace kivo::testing
