// The sync API as a table of requests against the real server on 127.0.0.1, run in order on one
// deployment (SQLite; PostgreSQL with the steps alternating between two instances).
#include <gtest/gtest.h>

#include <functional>

#include "deployment.h"

namespace kivo::sync::testing {
namespace {

using Json = nlohmann::json;

// Which credential a step sends; token_for below turns each value into bearer text. none sends no
// Authorization header, unknown sends a string no account was given, and malformed sends the
// owner's token cut to 63 characters.
enum class Auth { none, owner, other, revoked, unknown, malformed };

// One row of the request table: what to send and what must come back. The loop in
// AnswersEveryRequestOfTheTable compares status, error code and CORS header, then runs check on
// the parsed body.
struct Step {
  std::string name;
  std::string method;
  std::string path;
  Auth auth;
  std::string body;
  int status;
  std::string error;  // the body's code, or "" for a success
  // Runs on the parsed body only after the status and error code were compared. nullptr skips it,
  // as the preflight rows and most error rows do.
  std::function<void(const Json&)> check = nullptr;
  // Sent as the Origin header when not empty. An OPTIONS row with an origin also gets the
  // preflight request headers added by the loop.
  std::string origin = "";
  std::string allowed_origin = "";  // the expected Access-Control-Allow-Origin, "" for none
};

constexpr const char* kWebOrigin = "https://journal.example.org";
constexpr std::size_t kPayloadLimit = 4096;

// Builds a check that the body names this graph at this revision with a string updatedAt. Given a
// ciphertext, it also compares the stored snapshot fields, which is how later rows show that
// refused writes left the copy unchanged.
std::function<void(const Json&)> expect_graph(const std::string& id, int revision,
                                              const std::string& ciphertext = "") {
  return [=](const Json& body) {
    EXPECT_EQ(body.at("graphId"), id);
    EXPECT_EQ(body.at("revision"), revision);
    EXPECT_TRUE(body.at("updatedAt").is_string());
    // Write responses are checked with an empty string, so only the metadata is compared for them.
    if (!ciphertext.empty()) {
      EXPECT_EQ(body.at("cipherVersion"), 1);
      // The same nonce snapshot_body sends by default, so a read shows the nonce was stored as
      // sent.
      EXPECT_EQ(body.at("nonce"), "AAECAwQFBgcICQoL");
      EXPECT_EQ(body.at("ciphertext"), ciphertext);
    }
  };
}

// Builds a check that the list holds exactly these (id, revision) pairs in this order. The order
// matters because the table expects the most recently written graph first.
std::function<void(const Json&)> expect_list(const std::vector<std::pair<std::string, int>>& ids) {
  return [=](const Json& body) {
    std::vector<std::pair<std::string, int>> got;
    for (const auto& graph : body.at("graphs"))
      got.emplace_back(graph.at("graphId"), graph.at("revision"));
    EXPECT_EQ(got, ids);
  };
}

// Every byte outside the URI component's unreserved set as %XX, as encodeURIComponent does.
std::string percent_encoded(const std::string& text) {
  std::string out;
  // Bytes are read as unsigned char, so those above 0x7F reach isalnum and %02X as 0..255 rather
  // than negative values. For example, byte 0xE6 becomes "%E6".
  for (unsigned char c : text) {
    if (std::isalnum(c) ||
        std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      // Four bytes hold "%", two hex digits and the terminator. "%%" in the format prints the
      // literal percent sign.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Picks the httplib call from step.method. Any method other than GET or PUT is sent as OPTIONS.
httplib::Result send(httplib::Client& client, const Step& step, const httplib::Headers& headers) {
  if (step.method == "GET") return client.Get(step.path, headers);
  if (step.method == "PUT") return client.Put(step.path, headers, step.body, "application/json");
  return client.Options(step.path, headers);
}

class SyncApiTest : public ::testing::TestWithParam<Backend> {};

// Every row runs against one deployment in table order. Revisions, list order and the rows that
// check nothing changed therefore all depend on the writes above them.
TEST_P(SyncApiTest, AnswersEveryRequestOfTheTable) {
  // A small payload limit and one extra allowed web origin, which the payload rows and the
  // "configured web origin" row rely on.
  Deployment deployment(
      GetParam(), {"--max-payload", std::to_string(kPayloadLimit), "--allow-origin", kWebOrigin});
  const TestAccount owner = deployment.add_account();
  const TestAccount other = deployment.add_account();
  const TestAccount revoked = deployment.add_account();
  // The account exists and has a token, but it is revoked through the admin command. Its requests
  // must therefore get 401 like unknown tokens.
  ASSERT_EQ(deployment.admin({"account", "revoke", revoked.id}).exit_code, 0);

  // 1000 bytes over the limit before the JSON wrapper is even added, so every request carrying it
  // must be refused with 413.
  const std::string big(kPayloadLimit + 1000, 'A');
  // 100 UTF-16 code units: 100 three-byte characters, or 50 four-byte ones (surrogate pairs).
  const std::string cjk_100 = repeated("\xE6\x97\xA5", 100);
  // 50 four-byte characters are 200 bytes but only 100 code units. The "101 code units" row
  // crosses that length by adding a single "a".
  const std::string emoji_50 = repeated("\xF0\x9F\x98\x80", 50);
  // The rows share state, so each expectation rests on earlier rows. "newest first" expects b
  // before a because b was written after a's second write; a third write to a then flips the
  // order. The unusual-ids list is newest first too: the 100-unit id, "..", ".", "a/b", the
  // accented id, then a at 3 and b at 1. The 50-emoji GET expects 404 rather than 400: the id is
  // accepted but was never written.
  const std::vector<Step> steps{
      {"health needs no token", "GET", "/health", Auth::none, "", 200, "",
       [](const Json& b) { EXPECT_EQ(b.at("status"), "ok"); }},
      {"no token", "GET", "/v1/graphs", Auth::none, "", 401, "unauthorized"},
      {"unknown token", "GET", "/v1/graphs", Auth::unknown, "", 401, "unauthorized"},
      {"malformed token", "GET", "/v1/graphs", Auth::malformed, "", 401, "unauthorized"},
      {"revoked token", "GET", "/v1/graphs", Auth::revoked, "", 401, "unauthorized"},
      {"revoked token cannot write", "PUT", "/v1/graphs/a", Auth::revoked, snapshot_body(0, "eA"),
       401, "unauthorized"},
      {"empty list", "GET", "/v1/graphs", Auth::owner, "", 200, "", expect_list({})},
      {"missing graph", "GET", "/v1/graphs/a", Auth::owner, "", 404, "not_found"},
      {"first write must name 0", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(1, "eA"), 409,
       "revision_conflict"},
      {"first write", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(0, "Zmlyc3Q"), 200, "",
       expect_graph("a", 1)},
      {"stale base 0", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(0, "eA"), 409,
       "revision_conflict"},
      {"second write", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(1, "c2Vjb25k"), 200, "",
       expect_graph("a", 2)},
      {"stale base 1", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(1, "eA"), 409,
       "revision_conflict"},
      {"future base 3", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(3, "eA"), 409,
       "revision_conflict"},
      {"refused writes left the copy whole", "GET", "/v1/graphs/a", Auth::owner, "", 200, "",
       expect_graph("a", 2, "c2Vjb25k")},
      {"another graph", "PUT", "/v1/graphs/b", Auth::owner, snapshot_body(0, "Yg"), 200, "",
       expect_graph("b", 1)},
      {"newest first", "GET", "/v1/graphs", Auth::owner, "", 200, "",
       expect_list({{"b", 1}, {"a", 2}})},
      {"write to the older graph", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(2, "dGhpcmQ"),
       200, "", expect_graph("a", 3)},
      {"it becomes the newest", "GET", "/v1/graphs", Auth::owner, "", 200, "",
       expect_list({{"a", 3}, {"b", 1}})},
      {"percent-encoded graph id", "PUT", "/v1/graphs/caf%C3%A9%20x", Auth::owner,
       snapshot_body(0, "Yw"), 200, "", expect_graph("caf\xC3\xA9 x", 1)},
      {"graph id with a slash", "PUT", "/v1/graphs/a%2Fb", Auth::owner, snapshot_body(0, "Yw"), 200,
       "", expect_graph("a/b", 1)},
      {"graph id of one dot", "PUT", "/v1/graphs/%2E", Auth::owner, snapshot_body(0, "Yw"), 200, "",
       expect_graph(".", 1)},
      {"graph id of two dots", "PUT", "/v1/graphs/%2E%2E", Auth::owner, snapshot_body(0, "Yw"), 200,
       "", expect_graph("..", 1)},
      {"graph id of 100 CJK code units", "PUT", "/v1/graphs/" + percent_encoded(cjk_100),
       Auth::owner, snapshot_body(0, "Yw"), 200, "", expect_graph(cjk_100, 1)},
      {"graph id of 50 emoji", "GET", "/v1/graphs/" + percent_encoded(emoji_50), Auth::owner, "",
       404, "not_found"},
      {"graph id of 101 code units", "PUT", "/v1/graphs/" + percent_encoded(emoji_50 + "a"),
       Auth::owner, snapshot_body(0, "Yw"), 400, "bad_request"},
      {"graph id of invalid UTF-8", "PUT", "/v1/graphs/%C3%28", Auth::owner, snapshot_body(0, "Yw"),
       400, "bad_request"},
      {"graph id with a zero byte", "PUT", "/v1/graphs/a%00", Auth::owner, snapshot_body(0, "Yw"),
       400, "bad_request"},
      {"unusual ids list and read back", "GET", "/v1/graphs", Auth::owner, "", 200, "",
       expect_list({{cjk_100, 1},
                    {"..", 1},
                    {".", 1},
                    {"a/b", 1},
                    {"caf\xC3\xA9 x", 1},
                    {"a", 3},
                    {"b", 1}})},
      {"a slashed id reads back", "GET", "/v1/graphs/a%2Fb", Auth::owner, "", 200, "",
       expect_graph("a/b", 1, "Yw")},
      {"another account sees nothing", "GET", "/v1/graphs", Auth::other, "", 200, "",
       expect_list({})},
      {"another account's graph is missing", "GET", "/v1/graphs/a", Auth::other, "", 404,
       "not_found"},
      {"over the payload limit", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(3, big), 413,
       "payload_too_large"},
      {"body not JSON", "PUT", "/v1/graphs/a", Auth::owner, "{", 400, "bad_request"},
      {"negative base", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(-1, "eA"), 400,
       "bad_request"},
      {"fractional base", "PUT", "/v1/graphs/a", Auth::owner,
       R"({"baseRevision":1.5,"cipherVersion":1,"nonce":"AAECAwQFBgcICQoL","ciphertext":"eA"})",
       400, "bad_request"},
      {"missing nonce", "PUT", "/v1/graphs/a", Auth::owner,
       R"({"baseRevision":3,"cipherVersion":1,"ciphertext":"eA"})", 400, "bad_request"},
      {"ciphertext not base64url", "PUT", "/v1/graphs/a", Auth::owner, snapshot_body(3, "a+b/"),
       400, "bad_request"},
      {"bad requests changed nothing", "GET", "/v1/graphs/a", Auth::owner, "", 200, "",
       expect_graph("a", 3, "dGhpcmQ")},
      {"unknown path", "GET", "/v1/elsewhere", Auth::owner, "", 404, "not_found"},
      {"desktop origin", "GET", "/v1/graphs/b", Auth::owner, "", 200, "", expect_graph("b", 1),
       "kivo://app", "kivo://app"},
      {"configured web origin", "GET", "/v1/graphs/b", Auth::owner, "", 200, "",
       expect_graph("b", 1), kWebOrigin, kWebOrigin},
      {"other origin", "GET", "/v1/graphs/b", Auth::owner, "", 403, "origin_not_allowed", nullptr,
       "https://elsewhere.example"},
      {"other origin cannot write", "PUT", "/v1/graphs/b", Auth::owner, snapshot_body(1, "eA"), 403,
       "origin_not_allowed", nullptr, "http://127.0.0.1:9"},
      {"preflight of the desktop", "OPTIONS", "/v1/graphs/b", Auth::none, "", 204, "", nullptr,
       "kivo://app", "kivo://app"},
      {"preflight of another origin", "OPTIONS", "/v1/graphs/b", Auth::none, "", 403,
       "origin_not_allowed", nullptr, "https://elsewhere.example"},
      {"over the limit from a page keeps CORS", "PUT", "/v1/graphs/b", Auth::owner,
       snapshot_body(1, big), 413, "payload_too_large", nullptr, "kivo://app", "kivo://app"},
      {"unauthorized from a page keeps CORS", "GET", "/v1/graphs", Auth::none, "", 401,
       "unauthorized", nullptr, "kivo://app", "kivo://app"},
      {"other origin refused before the write", "GET", "/v1/graphs/b", Auth::owner, "", 200, "",
       expect_graph("b", 1, "Yg")},
  };

  // Maps each Auth value to bearer token text. The none case returns "", but the loop never sends
  // a header for it.
  const auto token_for = [&](Auth auth) -> std::string {
    switch (auth) {
      case Auth::owner:
        return owner.token;
      case Auth::other:
        return other.token;
      case Auth::revoked:
        return revoked.token;
      case Auth::unknown:
        // A fixed string of one repeated character; the server must refuse it with 401 like a
        // missing token.
        return std::string(64, '7');
      case Auth::malformed:
        // A prefix of a real token one character short, which must not be accepted in place of the
        // full token.
        return owner.token.substr(0, 63);
      case Auth::none:
        break;
    }
    return "";
  };

  // The index also picks the instance through deployment.client(i), which round-robins. On
  // PostgreSQL, consecutive rows therefore alternate between the two servers, and each read sees
  // writes the other instance committed.
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // Labels every failure inside this iteration with the row's name.
    SCOPED_TRACE(step.name);
    httplib::Headers headers;
    if (step.auth != Auth::none) headers.emplace("Authorization", "Bearer " + token_for(step.auth));
    if (!step.origin.empty()) {
      headers.emplace("Origin", step.origin);
      // A browser preflight names the intended method and headers. The row asks for PUT with
      // authorization and content-type, the header list the 204 check below expects back.
      if (step.method == "OPTIONS") {
        headers.emplace("Access-Control-Request-Method", "PUT");
        headers.emplace("Access-Control-Request-Headers", "authorization, content-type");
      }
    }
    // A new client per row, bound to the instance chosen by i.
    auto client = deployment.client(i);
    const auto res = send(client, step, headers);
    // Stops the whole table on a transport failure, since later rows depend on this row's effect.
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, step.status) << res->body;
    // get_header_value gives "" when the header is absent, so rows with an empty allowed_origin
    // require that no CORS header was sent. Error rows from an allowed origin still expect it.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), step.allowed_origin);
    // Every answer must forbid caching, whatever its status: errors, preflights and refused
    // origins alike.
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    // A successful preflight has no JSON body, so the row ends after its CORS headers are checked.
    // A refused preflight (403) falls through and is checked as a JSON error.
    if (step.method == "OPTIONS" && step.status == 204) {
      EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"),
                "authorization, content-type");
      EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("PUT"),
                std::string::npos);
      continue;
    }
    // Parsing with exceptions off yields a discarded value on bad JSON, so the assertion below
    // reports the raw body instead of throwing.
    const Json body = Json::parse(res->body, nullptr, false);
    ASSERT_TRUE(body.is_object()) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // Error rows compare the body's error code; success rows require the error field to be absent
    // altogether.
    if (!step.error.empty()) {
      EXPECT_EQ(body.value("error", ""), step.error);
    } else {
      EXPECT_FALSE(body.contains("error")) << res->body;
    }
    if (step.check) step.check(body);
  }

  // A storage failure is internal_error, never a half answer.
  deployment.break_storage();
  // With the graphs table dropped under the running servers, a read and a write of graph a must
  // each answer 500 with internal_error. The PUT goes through client 1, so on PostgreSQL both
  // instances are hit.
  for (const std::string method : {"GET", "PUT"}) {
    SCOPED_TRACE(method);
    auto client = deployment.client(method == "PUT" ? 1 : 0);
    // The body is only sent with PUT, since send passes it to Put alone. The status and error
    // fields are unused; the lines below check them directly.
    const Step step{"", method, "/v1/graphs/a", Auth::owner, snapshot_body(3, "eA"), 500, ""};
    const auto res = send(client, step, bearer(owner.token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    // Json::parse without the non-throwing flag throws on a non-JSON body, which fails the test.
    EXPECT_EQ(Json::parse(res->body).at("error"), "internal_error");
  }

  // The request log names requests but never a token or a snapshot.
  for (std::size_t i = 0; i < deployment.instances(); ++i) {
    // Each instance's log must record a request to /v1/graphs/a, so the searches below run over a
    // log that did see writes.
    const std::string log = deployment.server(i).log();
    EXPECT_NE(log.find("\"path\":\"/v1/graphs/a\""), std::string::npos);
    // No account's token may appear in any instance's log, including the revoked one sent with
    // requests answered 401.
    for (const auto* secret : {&owner.token, &other.token, &revoked.token}) {
      EXPECT_EQ(log.find(*secret), std::string::npos);
    }
    // The ciphertext of the second write to a; its absence shows snapshot bodies stay out of the
    // log.
    EXPECT_EQ(log.find("c2Vjb25k"), std::string::npos);
  }
}

// terminate must end each instance with exit status 0. Its log must hold a stopping event naming
// signal 15 and a stopped event.
TEST_P(SyncApiTest, StopsCleanlyOnSigterm) {
  Deployment deployment(GetParam());
  for (std::size_t i = 0; i < deployment.instances(); ++i) {
    EXPECT_EQ(deployment.server(i).terminate(), 0);
    const std::string log = deployment.server(i).log();
    EXPECT_NE(log.find("\"event\":\"stopping\",\"signal\":15"), std::string::npos) << log;
    EXPECT_NE(log.find("\"event\":\"stopped\""), std::string::npos) << log;
  }
}

// Runs each test once per backend; backend_name supplies the suffix of the test names.
INSTANTIATE_TEST_SUITE_P(Backends, SyncApiTest,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return backend_name(info.param); });

}  // namespace
}  // namespace kivo::sync::testing
