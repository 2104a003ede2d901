/*
 * Turns parsed request heads into JSON answers for the graph sync API. answer_head checks the
 * origin, serves CORS preflight and /health, authenticates the bearer token and answers GET list
 * and read from the store. For a PUT it only fills a PendingWrite and returns nothing, and the
 * caller must then pass the body to answer_write. Every answer goes through answer(), which adds
 * the shared headers. EventLog writes one timestamped JSON line per event to stderr under a mutex.
 */
#include "http_api.h"

#include <algorithm>
#include <iostream>

#include "accounts.h"
#include "clock.h"
#include "crypto.h"
#include "snapshot_body.h"

namespace kivo::sync {
namespace {

constexpr std::size_t kMaxGraphIdUnits = 100;
constexpr std::string_view kGraphsPath = "/v1/graphs";

std::string error_body(std::string_view code, std::string_view message) {
  return JsonObjectText().field("error", code).field("message", message).text();
}

// Every answer: no caching, varies by origin, CORS for an allowed origin, JSON when it has a body.
Answer answer(int status, std::string body, const std::optional<std::string>& origin) {
  Answer out{status, std::move(body), {{"Cache-Control", "no-store"}, {"Vary", "Origin"}}};
  // The origin is echoed only when one is given. Every origin passed in this file has already
  // cleared refuse_origin, and the refusal itself passes none.
  if (origin) out.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  // A 204 preflight has an empty body and so gets no Content-Type.
  if (!out.body.empty()) out.headers.emplace_back("Content-Type", "application/json");
  return out;
}

Answer error_answer(int status, std::string_view code, std::string_view message,
                    const std::optional<std::string>& origin) {
  return answer(status, error_body(code, message), origin);
}

// Returns the builder rather than text, so read_graph can append fields to the same object.
JsonObjectText summary_json(const GraphSummary& graph) {
  JsonObjectText text;
  text.field("graphId", graph.graph_id)
      .field("revision", graph.revision)
      .field("updatedAt", graph.updated_at);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // A '%' needs two more characters after it: "%4" at the end, or "%zz", makes the whole decode
    // fail.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Both upper- and lower-case hex digits are accepted. "a%20b" decodes to "a b", and '+' stays
    // as it is.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<std::string> graph_id_from_segment(std::string_view segment) {
  // The slash check runs on the raw segment, so the id comes from exactly one path segment.
  if (segment.find('/') != std::string_view::npos) return std::nullopt;
  auto id = percent_decoded(segment);
  // These checks apply after decoding: %00 becomes a NUL and is refused, as are invalid UTF-8 and
  // ids longer than 100 UTF-16 units.
  if (!id || id->empty() || !is_valid_utf8(*id) || id->find('\0') != std::string::npos ||
      utf16_length(*id) > kMaxGraphIdUnits) {
    return std::nullopt;
  }
  return id;
}

std::optional<Answer> Api::refuse_origin(const std::optional<std::string>& origin) const {
  // A request with no Origin header passes, and so does a listed origin; any other origin gets a
  // 403 without CORS headers.
  if (!origin) return std::nullopt;
  const auto& allowed = options_.allowed_origins;
  if (std::find(allowed.begin(), allowed.end(), *origin) != allowed.end()) return std::nullopt;
  return error_answer(403, "origin_not_allowed", "This origin is not allowed", std::nullopt);
}

std::optional<std::string> Api::account_of(const std::string& authorization) const {
  const std::string prefix = "Bearer ";
  if (authorization.rfind(prefix, 0) != 0) return std::nullopt;
  // The token is lower-cased first, so upper-case hex is accepted and hashes the same as its
  // lower-case form.
  const std::string token = lower(authorization.substr(prefix.size()));
  if (!is_lower_hex(token, 64)) return std::nullopt;
  const std::string hash = token_hash(token);
  const auto account = store_.find_account(hash);
  // The store looks the account up by hash, and the stored hash is then compared again in constant
  // time.
  if (!account || !constant_time_equal(account->token_hash, hash)) return std::nullopt;
  return account->account_id;
}

std::optional<Answer> Api::answer_head(const RequestHead& head, PendingWrite& write,
                                       std::string& account_for_log) const {
  const auto& origin = head.origin;
  // The origin check comes first, so a disallowed origin is refused even on a preflight.
  if (auto refusal = refuse_origin(origin)) return refusal;
  if (head.method == "OPTIONS") {
    Answer preflight = answer(204, "", origin);
    preflight.headers.emplace_back("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
    preflight.headers.emplace_back("Access-Control-Allow-Headers", "authorization, content-type");
    // Lets a browser reuse this preflight answer for 600 seconds.
    preflight.headers.emplace_back("Access-Control-Max-Age", "600");
    return preflight;
  }
  const std::string_view path = head.path;
  const bool graphs = path == kGraphsPath;
  // At least one character must follow "/v1/graphs/", so that path alone matches neither route and
  // gets a 404.
  const bool one_graph = path.size() > kGraphsPath.size() + 1 &&
                         path.substr(0, kGraphsPath.size() + 1) == "/v1/graphs/";
  if (head.method == "GET" && path == "/health") return health(origin);
  if (!(head.method == "GET" && (graphs || one_graph)) && !(head.method == "PUT" && one_graph)) {
    return error_answer(404, "not_found", "No such request", origin);
  }
  const auto account = account_of(head.authorization);
  if (!account) return error_answer(401, "unauthorized", "Unknown or revoked token", origin);
  // The caller's log receives the account only after the token is accepted.
  account_for_log = *account;
  if (graphs) return list_graphs(origin, *account);
  const auto graph_id = graph_id_from_segment(path.substr(kGraphsPath.size() + 1));
  if (!graph_id) {
    return error_answer(400, "bad_request",
                        "The graph id must be UTF-8 text of 1 to 100 UTF-16 code units", origin);
  }
  if (head.method == "GET") return read_graph(origin, *account, *graph_id);
  // A declared Content-Length above max_payload is refused before any body is read; a request with
  // no Content-Length is not checked here.
  if (head.content_length && *head.content_length > options_.max_payload) {
    return payload_too_large(origin);
  }
  // Returning nullopt with write filled in tells the caller to read the body and call
  // answer_write.
  write = {origin, *account, *graph_id};
  return std::nullopt;
}

Answer Api::health(const std::optional<std::string>& origin) const {
  const bool ok = store_.healthy();
  return answer(ok ? 200 : 503, JsonObjectText().field("status", ok ? "ok" : "unavailable").text(),
                origin);
}

Answer Api::list_graphs(const std::optional<std::string>& origin,
                        const std::string& account) const {
  std::string graphs = "[";
  for (const auto& graph : store_.list_graphs(account)) {
    // A comma goes before every summary except the first, because until then the string holds only
    // "[".
    if (graphs.size() > 1) graphs.push_back(',');
    graphs += summary_json(graph).text();
  }
  graphs.push_back(']');
  return answer(200, JsonObjectText().raw_field("graphs", graphs).text(), origin);
}

Answer Api::read_graph(const std::optional<std::string>& origin, const std::string& account,
                       const std::string& graph_id) const {
  const auto copy = store_.read_graph(account, graph_id);
  if (!copy) return error_answer(404, "not_found", "No copy of this graph", origin);
  auto body = summary_json(copy->summary);
  body.field("cipherVersion", copy->snapshot.cipher_version)
      .field("nonce", copy->snapshot.nonce)
      .field("ciphertext", copy->snapshot.ciphertext);
  return answer(200, body.text(), origin);
}

Answer Api::answer_write(const PendingWrite& write, std::string_view body) const {
  SnapshotBody fields;
  // Problems with the body's format give a 400 carrying the reader's own code and message.
  if (const auto problem = read_snapshot_body(body, fields)) {
    return error_answer(400, problem->code, problem->message, write.origin);
  }
  const auto result =
      store_.write_graph({write.account_id, write.graph_id, fields.base_revision, fields.snapshot});
  // When the store reports that it did not write, the answer is a 409 revision conflict.
  if (!result.written) {
    return error_answer(409, "revision_conflict", "The base revision is not the current one",
                        write.origin);
  }
  return answer(200, summary_json(result.summary).text(), write.origin);
}

Answer Api::payload_too_large(const std::optional<std::string>& origin) const {
  return error_answer(413, "payload_too_large",
                      "The body is larger than " + std::to_string(options_.max_payload) + " bytes",
                      origin);
}

Answer Api::internal_error(const std::optional<std::string>& origin) const {
  return error_answer(500, "internal_error", "The server could not process the request", origin);
}

void EventLog::write(const JsonObjectText& line) {
  const std::string fields = line.text();
  // The time field is built first and the caller's fields are spliced in after it, so {"a":1}
  // becomes {"time":"...","a":1}. An empty object adds nothing.
  std::string text = JsonObjectText().field("time", iso_utc(now_ms())).text();
  if (fields.size() > 2) {
    text.pop_back();
    text += "," + fields.substr(1);
  }
  text.push_back('\n');
  // The lock keeps lines from concurrent writers whole.
  std::lock_guard lock(mutex_);
  std::cerr << text << std::flush;
}

}  // namespace kivo::sync
