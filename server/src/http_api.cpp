#include "http_api.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

#include "accounts.h"
#include "clock.h"
#include "crypto.h"
#include "os.h"

namespace kivo::sync {
namespace {

using httplib::Request;
using httplib::Response;
using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxGraphIdBytes = 256;

// Per request thread: when the request started and which account it acted for, for the log.
thread_local std::optional<std::chrono::steady_clock::time_point> request_started;
thread_local std::string request_account;

void send_json(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(Response& res, int status, const std::string& code, const std::string& message) {
  send_json(res, status, Json{{"error", code}, {"message", message}});
}

std::string error_code_for_status(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 401:
      return "unauthorized";
    case 404:
      return "not_found";
    case 413:
      return "payload_too_large";
    case 500:
      return "internal_error";
    default:
      return "http_" + std::to_string(status);
  }
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

class Api {
 public:
  Api(Store& store, const ApiOptions& options) : store_(store), options_(options) {}

  // Sets the CORS answer for an allowed origin; false (and a refusal) for any other. A request
  // without Origin does not come from a web page and needs no CORS.
  bool admit_origin(const Request& req, Response& res) const {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Vary", "Origin");
    if (!req.has_header("Origin")) return true;
    const std::string origin = req.get_header_value("Origin");
    const auto& allowed = options_.allowed_origins;
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end()) {
      send_error(res, 403, "origin_not_allowed", "This origin is not allowed");
      return false;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    return true;
  }

  std::optional<std::string> authenticate(const Request& req, Response& res) const {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    const std::string token =
        lower(header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : "");
    if (is_lower_hex(token, 64)) {
      const std::string hash = token_hash(token);
      const auto account = store_.find_account(hash);
      if (account && constant_time_equal(account->token_hash, hash)) {
        request_account = account->account_id;
        return account->account_id;
      }
    }
    send_error(res, 401, "unauthorized", "Unknown or revoked token");
    return std::nullopt;
  }

  void preflight(const Request& req, Response& res) const {
    if (!admit_origin(req, res)) return;
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, PUT, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "authorization, content-type");
    res.set_header("Access-Control-Max-Age", "600");
  }

  void health(const Request& req, Response& res) const {
    if (!admit_origin(req, res)) return;
    const bool ok = store_.healthy();
    send_json(res, ok ? 200 : 503, Json{{"status", ok ? "ok" : "unavailable"}});
  }

  void list_graphs(const Request& req, Response& res) const {
    if (!admit_origin(req, res)) return;
    const auto account = authenticate(req, res);
    if (!account) return;
    Json graphs = Json::array();
    for (const auto& graph : store_.list_graphs(*account)) graphs.push_back(summary_json(graph));
    send_json(res, 200, Json{{"graphs", graphs}});
  }

  void read_graph(const Request& req, Response& res) const {
    if (!admit_origin(req, res)) return;
    const auto account = authenticate(req, res);
    if (!account) return;
    const auto graph_id = graph_id_of(req, res);
    if (!graph_id) return;
    const auto copy = store_.read_graph(*account, *graph_id);
    if (!copy) return send_error(res, 404, "not_found", "No copy of this graph");
    Json body = summary_json(copy->summary);
    body["cipherVersion"] = copy->snapshot.cipher_version;
    body["nonce"] = copy->snapshot.nonce;
    body["ciphertext"] = copy->snapshot.ciphertext;
    send_json(res, 200, body);
  }

  void write_graph(const Request& req, Response& res) const {
    if (!admit_origin(req, res)) return;
    const auto account = authenticate(req, res);
    if (!account) return;
    const auto graph_id = graph_id_of(req, res);
    if (!graph_id) return;
    WriteRequest write{*account, *graph_id, 0, {}};
    if (const auto problem = read_write_body(req.body, write)) {
      return send_error(res, 400, "bad_request", *problem);
    }
    const auto result = store_.write_graph(write);
    if (!result.written) {
      return send_error(res, 409, "revision_conflict", "The base revision is not the current one");
    }
    send_json(res, 200, summary_json(result.summary));
  }

  // Fills the body of an error answer that the HTTP layer made (unknown path, body over the
  // limit, unreadable request), keeping the CORS answer so a page can read it.
  void complete_error(const Request& req, Response& res) const {
    if (!res.body.empty()) return;
    const int status = res.status;
    if (!admit_origin(req, res)) return;
    send_error(res, status, error_code_for_status(status),
               "Request refused with status " + std::to_string(status));
  }

 private:
  static Json summary_json(const GraphSummary& graph) {
    return Json{
        {"graphId", graph.graph_id}, {"revision", graph.revision}, {"updatedAt", graph.updated_at}};
  }

  static std::optional<std::string> graph_id_of(const Request& req, Response& res) {
    const std::string id = req.matches[1];
    const bool printable =
        std::none_of(id.begin(), id.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
    if (id.empty() || id.size() > kMaxGraphIdBytes || !printable) {
      send_error(res, 400, "bad_request", "The graph id must be 1 to 256 printable bytes");
      return std::nullopt;
    }
    return id;
  }

  // Nothing but the snapshot fields and the base revision are taken from the body.
  static std::optional<std::string> read_write_body(const std::string& text, WriteRequest& write) {
    const Json body = Json::parse(text, nullptr, false);
    if (!body.is_object()) return "The body must be a JSON object";
    const auto base = body.find("baseRevision");
    if (base == body.end() || !base->is_number_integer() || base->get<std::int64_t>() < 0) {
      return "baseRevision must be a whole number of at least 0";
    }
    const auto version = body.find("cipherVersion");
    if (version == body.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() < 1) {
      return "cipherVersion must be a whole number of at least 1";
    }
    for (const char* key : {"nonce", "ciphertext"}) {
      const auto field = body.find(key);
      if (field == body.end() || !field->is_string() ||
          field->get_ref<const std::string&>().empty() ||
          !is_base64url(field->get_ref<const std::string&>())) {
        return std::string(key) + " must be non-empty base64url text";
      }
    }
    write.base_revision = base->get<std::int64_t>();
    write.snapshot = {version->get<std::int64_t>(), body["nonce"].get<std::string>(),
                      body["ciphertext"].get<std::string>()};
    return std::nullopt;
  }

  Store& store_;
  ApiOptions options_;
};

std::optional<double> elapsed_ms() {
  if (!request_started) return std::nullopt;
  const auto elapsed = std::chrono::steady_clock::now() - *request_started;
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

void log_request(EventLog& log, const Request& req, const Response& res) {
  Json line{{"event", "request"},
            {"method", req.method},
            {"path", req.path},
            {"status", res.status},
            {"requestBytes", req.body.size()},
            {"responseBytes", res.body.size()}};
  if (const auto ms = elapsed_ms()) line["ms"] = std::round(*ms * 100) / 100;
  if (!request_account.empty()) line["account"] = request_account;
  if (req.has_header("Origin")) line["origin"] = req.get_header_value("Origin");
  log.write(std::move(line));
  request_started.reset();
  request_account.clear();
}

std::string backend_name(const std::string& database) {
  return database.find("://") == std::string::npos ? "sqlite" : "postgresql";
}

std::unique_ptr<httplib::Server> make_http_server(const ServerConfig& config) {
  if (config.tls_cert.empty()) return std::make_unique<httplib::Server>();
  auto server =
      std::make_unique<httplib::SSLServer>(config.tls_cert.c_str(), config.tls_key.c_str());
  if (!server->is_valid()) {
    throw ConfigError("cannot load the TLS certificate " + config.tls_cert + " and key " +
                      config.tls_key);
  }
  return server;
}

}  // namespace

void EventLog::write(nlohmann::ordered_json line) {
  Json stamped{{"time", iso_utc(now_ms())}};
  stamped.update(line);
  const std::string text = stamped.dump() + "\n";
  std::lock_guard lock(mutex_);
  std::cerr << text << std::flush;
}

void install_api(httplib::Server& server, Store& store, const ApiOptions& options, EventLog& log) {
  auto api = std::make_shared<Api>(store, options);
  server.set_pre_routing_handler([](const Request&, Response&) {
    request_started = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Options(R"(/.*)", [api](const Request& req, Response& res) { api->preflight(req, res); });
  server.Get("/health", [api](const Request& req, Response& res) { api->health(req, res); });
  server.Get("/v1/graphs",
             [api](const Request& req, Response& res) { api->list_graphs(req, res); });
  server.Get(R"(/v1/graphs/([^/]+))",
             [api](const Request& req, Response& res) { api->read_graph(req, res); });
  server.Put(R"(/v1/graphs/([^/]+))",
             [api](const Request& req, Response& res) { api->write_graph(req, res); });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([api](const Request& req, Response& res) {
        api->complete_error(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler([&log](const Request&, Response& res, std::exception_ptr error) {
    std::string what = "unknown failure";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log.write(Json{{"event", "error"}, {"message", what}});
    send_error(res, 500, "internal_error", "The server could not process the request");
  });
  server.set_logger(
      [&log](const Request& req, const Response& res) { log_request(log, req, res); });
}

int run_server(const ServerConfig& config, EventLog& log) {
  check_listen_rules(config);
  block_termination_signals();
  keep_freed_memory_for_reuse();
  auto store = open_store({config.database, config.threads});
  auto server = make_http_server(config);
  const int threads = config.threads;
  server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server->set_payload_max_length(config.max_payload);
  // Answers are small and written in pieces; without this, delayed ACKs add tens of ms.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(100);
  server->set_read_timeout(30, 0);
  server->set_write_timeout(30, 0);
  install_api(*server, *store, {config.allowed_origins}, log);

  int port = config.port;
  if (port == 0) {
    port = server->bind_to_any_port(config.listen_host);
  } else if (!server->bind_to_port(config.listen_host, port)) {
    port = -1;
  }
  if (port <= 0) {
    throw ConfigError("cannot listen on " + config.listen_host + ":" + std::to_string(config.port));
  }
  log.write(Json{{"event", "listening"},
                 {"host", config.listen_host},
                 {"port", port},
                 {"tls", !config.tls_cert.empty()},
                 {"database", backend_name(config.database)},
                 {"maxPayload", config.max_payload}});

  std::atomic<bool> signalled = false;
  std::thread signals([&] {
    const int signal = wait_for_termination_signal();
    signalled = true;
    log.write(Json{{"event", "stopping"}, {"signal", signal}});
    server->stop();
  });
  const bool served = server->listen_after_bind();
  if (!signalled) raise_termination_signal();
  signals.join();
  store.reset();
  log.write(Json{{"event", "stopped"}});
  return served ? 0 : 1;
}

}  // namespace kivo::sync
