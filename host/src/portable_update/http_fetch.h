// HTTPS GET through libcurl (which follows the proxy environment): no redirects, no plain HTTP,
// a size limit enforced while the body arrives, and progress callbacks per chunk.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivo::update {

struct FetchOptions {
  std::string accept;
  std::uint64_t maxBytes = 0;
  std::optional<std::string> certificateAuthority;  // a CA file in place of the system's (tests)
  // Called once, with the first chunk, before its onChunk; the announced length or nothing.
  std::function<void(std::optional<std::uint64_t> contentLength)> onStart;
  std::function<void(std::uint64_t chunkLength)> onChunk;
};

struct FetchResult {
  std::string body;
  bool overLimit = false;  // the body passed maxBytes; the transfer stopped there
};

// Throws std::runtime_error with libcurl's text, or "Download request failed with status: N".
FetchResult fetch(const std::string& url, const FetchOptions& options);

}  // namespace kivo::update
