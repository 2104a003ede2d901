#pragma once
// The HTTP face of the server: the three sync requests, CORS, health, the request log. The
// requests are decided from their head (route, origin, token, declared size) before any body is
// read; only a write reads a body, and only up to the payload limit.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "json_text.h"
#include "store.h"

namespace kivo::sync {

// One JSON object per line on standard error. Never given tokens or snapshot fields.
class EventLog {
 public:
  void write(const JsonObjectText& line);

 private:
  std::mutex mutex_;
};

struct ApiOptions {
  std::vector<std::string> allowed_origins;
  std::size_t max_payload = 0;
};

// What the HTTP layer read of a request before its body. The path is as sent (not decoded).
struct RequestHead {
  std::string method;
  std::string path;
  std::optional<std::string> origin;
  std::string authorization;
  std::optional<std::uint64_t> content_length;
};

struct Answer {
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a write carries from its head to its body.
struct PendingWrite {
  std::optional<std::string> origin;  // allowed, echoed in CORS
  std::string account_id;
  std::string graph_id;
};

class Api {
 public:
  Api(Store& store, ApiOptions options) : store_(store), options_(std::move(options)) {}

  // The answer decided by the head alone; none for a write whose body is to be read next (then
  // `write` says for whom).
  std::optional<Answer> answer_head(const RequestHead& head, PendingWrite& write,
                                    std::string& account_for_log) const;
  Answer answer_write(const PendingWrite& write, std::string_view body) const;
  Answer payload_too_large(const std::optional<std::string>& origin) const;
  Answer internal_error(const std::optional<std::string>& origin) const;
  std::size_t max_payload() const { return options_.max_payload; }

 private:
  std::optional<Answer> refuse_origin(const std::optional<std::string>& origin) const;
  std::optional<std::string> account_of(const std::string& authorization) const;
  Answer health(const std::optional<std::string>& origin) const;
  Answer list_graphs(const std::optional<std::string>& origin, const std::string& account) const;
  Answer read_graph(const std::optional<std::string>& origin, const std::string& account,
                    const std::string& graph_id) const;

  Store& store_;
  ApiOptions options_;
};

// The graph id in a path segment as sent, percent-decoded and checked: UTF-8 of 1 to 100 UTF-16
// code units without U+0000; none when it is not one.
std::optional<std::string> graph_id_from_segment(std::string_view segment);

// Serves until SIGTERM or SIGINT; returns the exit status.
int run_server(const ServerConfig& config, EventLog& log);

}  // namespace kivo::sync
