// Hostile clients against the real server on 127.0.0.1: for each case the server answers the
// right status, keeps answering /health within a second during and after it, and its peak
// resident memory stays bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "deployment.h"
#include "raw_client.h"

namespace kivo::sync::testing {
namespace {

using namespace std::chrono_literals;

// 2 MiB, so the 20 MiB uploads sent with a token must be refused with 413.
constexpr std::size_t kPayloadLimit = 2 * 1024 * 1024;
// 96 MiB peak resident memory. The 256 MiB and 100 MiB uploads are far above it, so passing shows
// the server did not hold those bodies in memory.
constexpr long kPeakRssLimitKib = 96 * 1024;

// Reads the VmHWM line of /proc/<pid>/status, the process's peak resident set in kB. It returns -1
// when the line is missing, which the test's ASSERT_GT rejects.
long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 only matches at the start, so this is a prefix test. stol skips the
    // spaces before the number and stops at " kB".
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A single request with a 1 s limit, so a slow answer counts as a miss just like a wrong status.
int health_status(int port) {
  return raw_request_status(port, "GET /health HTTP/1.1\r\nHost: k\r\nConnection: close\r\n\r\n",
                            1s);
}

// Asks /health over and over on its own thread; counts the asks not answered 200 within 1 s.
class HealthWatch {
 public:
  // The thread starts in the initializer list. It can use running_ and misses_ because those are
  // declared before thread_ and are constructed first.
  explicit HealthWatch(int port)
      : thread_([this, port] {
          while (running_) {
            if (health_status(port) != 200) ++misses_;
            std::this_thread::sleep_for(200ms);
          }
        }) {}
  // Stopping in the destructor joins the thread even when an ASSERT leaves the test early.
  ~HealthWatch() { stop(); }
  // Safe to call twice: the second call finds the thread already joined and returns the same
  // count.
  int stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return misses_;
  }

 private:
  std::atomic<bool> running_ = true;
  std::atomic<int> misses_ = 0;
  std::thread thread_;
};

struct Target {
  int port;
  std::string token;
};

// A request head with a fixed Host header and the given lines, ended by the blank line; callers
// append any body.
std::string head(const std::string& request_line, const std::vector<std::string>& headers) {
  std::string text = request_line + "\r\nHost: k\r\n";
  for (const auto& header : headers) text += header + "\r\n";
  return text + "\r\n";
}

std::string bearer_header(const Target& target) { return "Authorization: Bearer " + target.token; }

int simple(const Target& target, const std::string& request) {
  return raw_request_status(target.port, request);
}

// A body sent as chunks of 64 KiB until the server answers (or max_bytes went out).
int chunked_upload(const Target& target, const std::vector<std::string>& headers,
                   std::size_t max_bytes) {
  RawConnection connection(target.port);
  std::vector<std::string> all = headers;
  all.push_back("Transfer-Encoding: chunked");
  // One chunk of 0x10000 = 65536 bytes, with its size written in hex on the line before it as
  // chunked encoding requires.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'A') + "\r\n";
  // The piece is resent until the server answers or max_bytes went out. The terminating zero-size
  // chunk is passed as the ending text.
  return connection
      .stream_until_answer(
          head("PUT /v1/graphs/a HTTP/1.1", all), [&] { return chunk; }, max_bytes, "0\r\n\r\n")
      .first;
}

int sized_upload(const Target& target, const std::vector<std::string>& headers,
                 std::size_t declared) {
  RawConnection connection(target.port);
  std::vector<std::string> all = headers;
  // The full size is declared up front, so the server can decide from the header alone; for
  // example, 100 MiB without a token must get 401.
  all.push_back("Content-Length: " + std::to_string(declared));
  const std::string piece(0x10000, 'A');
  return connection
      .stream_until_answer(
          head("PUT /v1/graphs/a HTTP/1.1", all), [&] { return piece; }, declared)
      .first;
}

// Content-Length matches the body exactly, so the whole body arrives and its content alone decides
// the status.
int write_body(const Target& target, const std::string& body,
               const std::string& path = "/v1/graphs/a") {
  return simple(target, head("PUT " + path + " HTTP/1.1",
                             {bearer_header(target), "Content-Type: application/json",
                              "Content-Length: " + std::to_string(body.size())}) +
                            body);
}

// Clients that send part of a request and then a byte now and then.
int slow_clients(const Target& target, int count, std::chrono::seconds duration) {
  // Each client sends a request line and Host, then one byte every 500 ms, but never the blank
  // line that ends the head.
  std::vector<RawConnection> clients;
  for (int i = 0; i < count; ++i) {
    clients.emplace_back(target.port);
    clients.back().send("PUT /v1/graphs/a HTTP/1.1\r\nHost: k\r\n");
  }
  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    for (auto& client : clients) client.send("X");
    std::this_thread::sleep_for(500ms);
  }
  // The result is /health's status after the slow clients had their time, expected to be 200.
  return health_status(target.port);
}

// Many clients at once, each opening its own connections; the first status that is not 200.
int burst(const Target& target, int clients, int connections_each) {
  // Holds a non-200 status if any request got one. A later failure overwrites an earlier one, and
  // the atomic lets the threads write it concurrently.
  std::atomic<int> worst = 200;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      for (int i = 0; i < connections_each; ++i) {
        const int status = raw_request_status(
            target.port, "GET /health HTTP/1.1\r\nHost: k\r\nConnection: close\r\n\r\n", 10s);
        if (status != 200) worst = status;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return worst;
}

// Header lines streamed until the server answers.
int header_flood(const Target& target, std::size_t count) {
  std::string piece;
  // Each filler line is 22 bytes, so count * 22 is the byte cap. For 100 000 headers that is 2 200
  // 000 bytes, sent 1000 lines (22 000 bytes) per piece.
  for (int i = 0; i < 1000; ++i) piece += "X-Filler: 0123456789\r\n";
  RawConnection connection(target.port);
  return connection
      .stream_until_answer(
          "GET /health HTTP/1.1\r\nHost: k\r\n", [&] { return piece; }, count * 22, "\r\n")
      .first;
}

// nested(3) gives "[[[]]]", valid JSON three arrays deep but not a snapshot object.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string many_keys(int count) {
  std::string body = "{";
  for (int i = 0; i < count; ++i) body += "\"k" + std::to_string(i) + "\":0,";
  // The snapshot fields follow the filler keys, so the body is valid JSON; the case still expects
  // 400.
  body += R"("baseRevision":0,"cipherVersion":1,"nonce":"AAAA","ciphertext":"AAAA"})";
  return body;
}

struct HostileCase {
  std::string name;
  std::function<int(const Target&)> act;
  std::vector<int> statuses;  // acceptable answers
};

// gtest uses PrintTo to show a parameter, so a failing case is shown by its name.
void PrintTo(const HostileCase& hostile, std::ostream* out) { *out << hostile.name; }

// Sends a write with an invalid UTF-8 id and lists the graphs only if that write got 400. The case
// then passes when the list still answers 200.
int bad_id_then_list(const Target& t) {
  const int write = write_body(t, snapshot_body(0, "eA"), "/v1/graphs/%C3%28");
  if (write != 400) return write;
  return simple(t, head("GET /v1/graphs HTTP/1.1", {bearer_header(t)}));
}

const std::vector<HostileCase> kCases{
    {"invalid UTF-8 in the path",
     [](const Target& t) { return simple(t, head("GET /%FF HTTP/1.1", {})); },
     {404}},
    {"raw invalid UTF-8 byte in a graph path",
     [](const Target& t) {
       // The 0xFF byte goes into the path raw, not percent-encoded.
       return simple(t, head("GET /v1/graphs/\xFF HTTP/1.1", {bearer_header(t)}));
     },
     {400}},
    {"invalid UTF-8 in Origin",
     [](const Target& t) { return simple(t, head("GET /health HTTP/1.1", {"Origin: \xFF"})); },
     {403}},
    {"invalid UTF-8 graph id refused, the list still reads", bad_id_then_list, {200}},
    {"256 MiB chunked body without a token",
     [](const Target& t) { return chunked_upload(t, {}, 256u << 20); },
     {401}},
    {"chunked body over the limit with a token",
     [](const Target& t) { return chunked_upload(t, {bearer_header(t)}, 20u << 20); },
     {413}},
    {"100 MiB sized body without a token",
     [](const Target& t) { return sized_upload(t, {}, 100u << 20); },
     {401}},
    {"sized body over the limit with a token",
     [](const Target& t) { return sized_upload(t, {bearer_header(t)}, 20u << 20); },
     {413}},
    {"100 000 headers", [](const Target& t) { return header_flood(t, 100000); }, {413, 431}},
    {"body nested 100 000 deep",
     [](const Target& t) { return write_body(t, nested(100000)); },
     {400}},
    {"body with 80 000 keys",
     [](const Target& t) { return write_body(t, many_keys(80000)); },
     {400}},
    {"16 slow clients for 5 s", [](const Target& t) { return slow_clients(t, 16, 5s); }, {200}},
    {"burst of 1 200 connections from 20 clients",
     [](const Target& t) { return burst(t, 20, 60); },
     {200}},
};

class HostileClients : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileClients, ServerAnswersRightAndKeepsServingHealth) {
  const HostileCase& hostile = GetParam();
  // A fresh SQLite server for each case with the 2 MiB limit, so the memory peak and any /health
  // misses come from this case alone.
  Deployment deployment(Backend::sqlite, {"--max-payload", std::to_string(kPayloadLimit)});
  const Target target{deployment.server().port(), deployment.add_account().token};
  // Polling starts before the case runs and stop() ends it afterwards, so /health is asked every
  // 200 ms throughout.
  HealthWatch watch(target.port);
  const int status = hostile.act(target);
  EXPECT_NE(std::find(hostile.statuses.begin(), hostile.statuses.end(), status),
            hostile.statuses.end())
      << "status " << status;
  EXPECT_EQ(watch.stop(), 0) << "/health missed during the case";
  ASSERT_EQ(health_status(target.port), 200) << "/health after the case";
  // VmHWM covers the whole life of the process, so it includes the worst moment of the case.
  const long peak = peak_rss_kib(deployment.server().pid());
  ASSERT_GT(peak, 0);
  EXPECT_LE(peak, kPeakRssLimitKib) << "peak RSS KiB";
}

std::string case_name(const ::testing::TestParamInfo<HostileCase>& info) {
  std::string name;
  // Only letters, digits and underscores are kept in the test name; for example, "100 000 headers"
  // becomes "100_000_headers".
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// One test instance per entry of kCases, named by case_name.
INSTANTIATE_TEST_SUITE_P(Cases, HostileClients, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace kivo::sync::testing
