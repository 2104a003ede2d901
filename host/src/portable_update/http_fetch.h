// HTTPS GET through libcurl (which follows the proxy environment): no redirects, no plain HTTP,
// a size limit enforced while the body arrives, and progress callbacks per chunk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kivo::update {

struct FetchOptions {
  std::string accept;
  std::uint64_t maxBytes = 0;
  std::optional<std::string> certificateAuthority;  // a CA file in place of the system's (tests)
  std::chrono::seconds deadline{30};                // for the whole transfer, connection included
  // Called once, with the first chunk, before its onChunk; the announced length or nothing.
  std::function<void(std::optional<std::uint64_t> contentLength)> onStart = nullptr;
  std::function<void(std::uint64_t chunkLength)> onChunk = nullptr;
};

struct FetchResult {
  std::string body;
  bool overLimit = false;  // the body passed maxBytes; the transfer stopped there
};

// Throws std::runtime_error with libcurl's text, "Download request failed with status: N", or
// "the release server did not send everything within N seconds" at the deadline.
FetchResult fetch(const std::string& url, const FetchOptions& options);

}  // namespace kivo::update
