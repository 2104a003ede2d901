/*
 * Serves the interface's files from the compressed table built into the program. findFile
 * normalises the path, searches the table linearly and inflates the match with zlib, then pairs it
 * with a media type chosen by extension.
 */
#include "lib/embedded_ui.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "platform/interface/memory.h"

namespace kivo::embedded {
namespace {

// The first suffix in this order that the path ends with wins; unmatched paths get
// application/octet-stream.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kMediaTypes = {{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
}};

std::string unpack(const PackedFile& file) {
  std::string bytes(file.size, '\0');
  uLongf size = file.size;
  int status = uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size,
                          reinterpret_cast<const Bytef*>(file.bytes), file.packedSize);
  // The inflated length must equal the recorded size, so a truncated or corrupt entry throws
  // instead of returning zero-padded bytes.
  if (status != Z_OK || size != file.size)
    throw std::runtime_error(std::string("damaged embedded file ") + file.path);
  return bytes;
}

}  // namespace

void releasePackedPages() {
  for (const PackedFile& file : packedFiles())
    platform::releaseReadOnlyPages(file.bytes, file.packedSize);
}

std::string mediaTypeOf(std::string_view path) {
  for (const auto& [extension, type] : kMediaTypes)
    if (path.ends_with(extension)) return std::string(type);
  return "application/octet-stream";
}

std::optional<UnpackedFile> findFile(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  const auto& files = packedFiles();
  auto found = std::find_if(files.begin(), files.end(),
                            [&](const PackedFile& file) { return file.path == path; });
  if (found == files.end()) return std::nullopt;
  return UnpackedFile{unpack(*found), mediaTypeOf(path)};
}

}  // namespace kivo::embedded
