// The HTTP layer on GNU libmicrohttpd: connections are polled (epoll) by a small pool of
// threads, so a slow client holds a socket, not a thread; limits on connections, header memory,
// idle time and body size hold before memory is spent.
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "clock.h"
#include "http_api.h"
#include "os.h"

namespace kivo::sync {
namespace {

using Clock = std::chrono::steady_clock;

// Headers and the read buffer of one connection share this much memory; more headers are
// refused by the library with 431.
constexpr std::size_t kConnectionMemory = 32 * 1024;
// Passed to the library as the listen backlog: how many connections the kernel may queue before
// the library accepts them.
constexpr unsigned kListenBacklog = 1024;
// A body must arrive within this time, however steadily it trickles.
constexpr auto kMaxBodyTime = std::chrono::seconds(120);

// One request from its head to its log line.
struct Exchange {
  // Set when the first callback creates the exchange, after the head has arrived; take_body
  // measures kMaxBodyTime from it and the log line reports the time since it as "ms".
  Clock::time_point started = Clock::now();
  RequestHead head;
  // Filled by answer_head only when the request is a write whose body must be read; its origin is
  // echoed on the later 413 or write answer.
  PendingWrite write;
  // Set by answer_head for logging; on_completed adds the "account" field only when it is not
  // empty.
  std::string account;
  // Reserved when the head is read and emptied once the limit is passed, so it never grows past
  // max_payload.
  std::string body;
  // Counts every body byte received, including those dropped past the limit, so the log shows what
  // the client actually sent.
  std::size_t request_bytes = 0;
  bool over_limit = false;
  // Stays 0 when no answer was queued, for example when the connection was closed with MHD_NO; the
  // log line then shows status 0.
  int status = 0;
  std::size_t response_bytes = 0;
};

// The context of both library callbacks. It lives on run_server's stack, which outlives the daemon
// because MHD_stop_daemon runs before run_server returns.
struct Server {
  Api api;
  EventLog& log;
};

// An absent header gives none rather than an empty string, so a request without Origin can be told
// apart from one with an empty Origin.
std::optional<std::string> header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Content-Length goes through strtoull, so text that is not a number gives 0 and a number too
// large gives ULLONG_MAX; answer_head decides on this declared value before any body is read.
RequestHead read_head(MHD_Connection* connection, const char* url, const char* method) {
  RequestHead head{method, url, header(connection, "Origin"),
                   header(connection, "Authorization").value_or(""), std::nullopt};
  if (const auto length = header(connection, "Content-Length")) {
    head.content_length = std::strtoull(length->c_str(), nullptr, 10);
  }
  return head;
}

// MUST_COPY has the library copy the body, so the Answer may go away after this returns; the local
// reference to the response is dropped right after queueing. When the response cannot be created,
// status and response_bytes keep their earlier values.
MHD_Result send(MHD_Connection* connection, Exchange& exchange, const Answer& answer) {
  MHD_Response* response = MHD_create_response_from_buffer(
      answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  for (const auto& [name, value] : answer.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
  MHD_destroy_response(response);
  exchange.status = answer.status;
  exchange.response_bytes = answer.body.size();
  return queued;
}

// Takes a piece of a write's body; past the limit the rest is counted and dropped, so the client
// still gets its 413 once it has sent everything.
MHD_Result take_body(Server& server, Exchange& exchange, const char* data, std::size_t size) {
  // Counted before any other check, so dropped bytes and bytes of a request cut off for being slow
  // still show in the log.
  exchange.request_bytes += size;
  // Checked on every piece: a body that trickles in past 120 seconds from the head gets MHD_NO,
  // which closes the connection with no answer.
  if (Clock::now() - exchange.started > kMaxBodyTime) return MHD_NO;
  // Example: limit 1000, 600 bytes held, a piece of 500 arrives; 1100 > 1000, so the exchange is
  // marked over the limit and the 600 bytes are let go.
  if (!exchange.over_limit && exchange.body.size() + size > server.api.max_payload()) {
    exchange.over_limit = true;
    // Swapping with an empty string releases the buffer's capacity, which clear() would keep.
    std::string().swap(exchange.body);
  }
  if (!exchange.over_limit) exchange.body.append(data, size);
  return MHD_YES;
}

void log_failure(EventLog& log, const char* what) {
  log.write(JsonObjectText().field("event", "error").field("message", what));
}

// The library calls this once when the head is complete (request_state still null), then once per
// body piece with upload_size above 0, then a last time with upload_size 0. The Exchange is stored
// in request_state so later calls and on_completed find it.
MHD_Result on_request(void* context, MHD_Connection* connection, const char* url,
                      const char* method, const char*, const char* upload_data,
                      std::size_t* upload_size, void** request_state) {
  auto& server = *static_cast<Server*>(context);
  auto* exchange = static_cast<Exchange*>(*request_state);
  try {
    if (!exchange) {
      exchange = new Exchange;
      *request_state = exchange;
      exchange->head = read_head(connection, url, method);
      const auto answer =
          server.api.answer_head(exchange->head, exchange->write, exchange->account);
      // No answer from the head means a write whose body is needed; returning MHD_YES without
      // queueing a response asks the library for the body.
      if (!answer) {
        // The reserve is capped at the payload limit, so a declared Content-Length of 10 MB with a
        // 1 MB limit reserves only 1 MB, and a request without Content-Length reserves nothing.
        exchange->body.reserve(std::min<std::size_t>(exchange->head.content_length.value_or(0),
                                                     server.api.max_payload()));
        return MHD_YES;
      }
      return send(connection, *exchange, *answer);
    }
    // Setting upload_size to 0 marks the piece as consumed; a piece left unconsumed would be
    // offered again.
    if (*upload_size > 0) {
      const std::size_t size = *upload_size;
      *upload_size = 0;
      return take_body(server, *exchange, upload_data, size);
    }
    // The last call with no more data: the body is complete, so the answer is either 413 or the
    // write itself.
    if (exchange->over_limit) {
      return send(connection, *exchange, server.api.payload_too_large(exchange->write.origin));
    }
    return send(connection, *exchange, server.api.answer_write(exchange->write, exchange->body));
  } catch (const std::exception& error) {
    log_failure(server.log, error.what());
  } catch (...) {
    log_failure(server.log, "unknown failure");
  }
  // A failure while a body piece was being taken closes the connection instead of answering
  // halfway through an upload.
  if (*upload_size > 0) return MHD_NO;
  // Any other failure is answered with 500, carrying the CORS headers for the request's Origin.
  return send(connection, *exchange, server.api.internal_error(exchange->head.origin));
}

// Rounded to hundredths of a millisecond: 12.3456 ms becomes 1234.56, rounds to 1235, and divides
// back to 12.35.
double elapsed_ms(Clock::time_point since) {
  return std::round(std::chrono::duration<double, std::milli>(Clock::now() - since).count() * 100) /
         100;
}

// Called once for each request that got an Exchange, whatever the termination code, including
// after MHD_NO; it writes the request's log line and frees the Exchange.
void on_completed(void* context, MHD_Connection*, void** request_state,
                  MHD_RequestTerminationCode) {
  // A null state means no Exchange was ever created, so there is nothing to log or free.
  auto* exchange = static_cast<Exchange*>(*request_state);
  if (!exchange) return;
  *request_state = nullptr;
  try {
    JsonObjectText line;
    line.field("event", "request")
        .field("method", exchange->head.method)
        .field("path", exchange->head.path)
        .field("status", exchange->status)
        .field("requestBytes", exchange->request_bytes)
        .field("responseBytes", exchange->response_bytes);
    char ms[32];
    // "%.2f" always prints two decimals, so 12.3 is written as "12.30"; raw_field puts it in as a
    // JSON number, not a string.
    std::snprintf(ms, sizeof ms, "%.2f", elapsed_ms(exchange->started));
    line.raw_field("ms", ms);
    if (!exchange->account.empty()) line.field("account", exchange->account);
    if (exchange->head.origin) line.field("origin", *exchange->head.origin);
    static_cast<Server*>(context)->log.write(line);
  } catch (...) {
    // A log line that cannot be written must not end the server.
  }
  // Outside the try, so the Exchange is freed even when its log line fails.
  delete exchange;
}

// Paths reach the handler as sent: graph ids are decoded only after routing, so "%2F" stays
// inside its segment.
std::size_t keep_escapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

// Throws ConfigError, so an unreadable certificate or key ends in main's usage path with exit
// status 2.
std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct ListenAddress {
  sockaddr_storage address{};
  bool ipv6 = false;
};

// Only the first address getaddrinfo returns is used; its family decides whether the daemon is
// started with MHD_USE_IPv6.
ListenAddress resolve(const ServerConfig& config) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(config.port);
  if (getaddrinfo(config.listen_host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
    throw ConfigError("cannot resolve the listen address " + config.listen_host);
  }
  ListenAddress listen;
  // sockaddr_storage is large enough for any address family, so ai_addrlen bytes always fit.
  std::memcpy(&listen.address, found->ai_addr, found->ai_addrlen);
  listen.ipv6 = found->ai_family == AF_INET6;
  freeaddrinfo(found);
  return listen;
}

// The port actually bound, which differs from the configured one when port 0 lets the system
// choose; -1 when the library gives no answer.
int bound_port(MHD_Daemon* daemon) {
  const auto* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  return info ? info->port : -1;
}

// Only names the backend in the "listening" log line: any database string containing "://" counts
// as postgresql, anything else as sqlite.
std::string backend_name(const std::string& database) {
  return database.find("://") == std::string::npos ? "sqlite" : "postgresql";
}

}  // namespace

int run_server(const ServerConfig& config, EventLog& log) {
  // The listen rules are checked first so a bad configuration fails before the store is opened or
  // any thread is started.
  check_listen_rules(config);
  // Signals stay blocked in the library's threads too, so only the wait below takes them.
  block_termination_signals();
  // Set before the store opens or any request runs, so every later allocation follows the new
  // thresholds.
  keep_freed_memory_for_reuse();
  auto store = open_store({config.database, config.threads});
  // Api keeps a reference to *store, so the store has to outlive the daemon; that is why the
  // daemon is stopped before store.reset().
  Server server{Api(*store, {config.allowed_origins, config.max_payload}), log};
  const ListenAddress listen = resolve(config);
  // TLS is turned on by the certificate path alone; the key is read only when a certificate is
  // given.
  const bool tls = !config.tls_cert.empty();
  const std::string cert = tls ? read_whole_file(config.tls_cert) : "";
  const std::string key = tls ? read_whole_file(config.tls_key) : "";

  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
  if (listen.ipv6) flags |= MHD_USE_IPv6;
  if (tls) flags |= MHD_USE_TLS;
  // With TLS off, the first entry is MHD_OPTION_END, so the array ends there and the certificate
  // entry is never read.
  MHD_OptionItem tls_options[] = {
      {tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, 0, const_cast<char*>(key.c_str())},
      {MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(cert.c_str())},
      {MHD_OPTION_END, 0, nullptr}};
  // The two null pointers after the port are the accept-policy callback and its context, so every
  // connection is accepted; keep_escapes leaves URLs undecoded and on_completed logs and frees
  // each Exchange.
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, static_cast<std::uint16_t>(config.port), nullptr, nullptr, &on_request, &server,
      MHD_OPTION_SOCK_ADDR, &listen.address, MHD_OPTION_THREAD_POOL_SIZE,
      static_cast<unsigned>(config.threads), MHD_OPTION_CONNECTION_LIMIT,
      static_cast<unsigned>(config.max_connections), MHD_OPTION_CONNECTION_TIMEOUT,
      static_cast<unsigned>(config.idle_timeout), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kConnectionMemory, MHD_OPTION_LISTEN_BACKLOG_SIZE, kListenBacklog,
      MHD_OPTION_UNESCAPE_CALLBACK, &keep_escapes, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
      &on_completed, &server, MHD_OPTION_ARRAY, tls_options, MHD_OPTION_END);
  if (!daemon) {
    throw ConfigError("cannot listen on " + config.listen_host + ":" + std::to_string(config.port) +
                      (tls ? " with the TLS certificate " + config.tls_cert : ""));
  }
  log.write(JsonObjectText()
                .field("event", "listening")
                .field("host", config.listen_host)
                .field("port", bound_port(daemon))
                .field("tls", tls)
                .field("database", backend_name(config.database))
                .field("maxPayload", config.max_payload));
  // The main thread sleeps here; the library's threads keep serving until a termination signal
  // arrives.
  const int signal = wait_for_termination_signal();
  log.write(JsonObjectText().field("event", "stopping").field("signal", signal));
  // Stopping the daemon ends its threads and runs on_completed for any open requests, so no
  // handler can still be using the store when it is released on the next line.
  MHD_stop_daemon(daemon);
  store.reset();
  log.write(JsonObjectText().field("event", "stopped"));
  return 0;
}

}  // namespace kivo::sync
