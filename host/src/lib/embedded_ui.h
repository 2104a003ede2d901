// The interface's files, compiled into the program compressed and unpacked on request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::embedded {

struct PackedFile {
  const char* path;  // relative to dist/, with "/"
  const char* bytes;
  std::size_t packedSize;
  std::size_t size;
};

// Generated at build time from dist/.
const std::vector<PackedFile>& packedFiles();

struct UnpackedFile {
  std::string bytes;
  std::string mediaType;
};

// The file at `path` (leading "/" ignored; "" means index.html), or nothing.
std::optional<UnpackedFile> findFile(std::string_view path);

std::string mediaTypeOf(std::string_view path);

// Lets the resident pages of the packed files go once the page has started; unpacking again (a
// reload) reads them back from the program file.
void releasePackedPages();

}  // namespace kivo::embedded
