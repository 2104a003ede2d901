// SIGKILL in the middle of writes: every write the server acknowledged is there after a restart
// (SQLite, WAL with synchronous=FULL; an answer leaves only after the commit).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "deployment.h"

namespace kivo::sync::testing {
namespace {

using Json = nlohmann::json;

constexpr int kGraphs = 4;
constexpr int kCycles = 5;
// The kill waits for 150 acknowledgements across all graphs in the cycle, so each cycle cuts the
// server off mid-stream.
constexpr int kAcksBeforeKill = 150;

// The expected ciphertext of each revision, so after a restart the stored text can be checked
// against its revision.
std::string ciphertext_for(int graph, std::int64_t revision) {
  return test_ciphertext('g', graph, revision);
}

TEST(CrashTest, EveryAcknowledgedWriteSurvivesSigkill) {
  Deployment deployment(Backend::sqlite);
  const TestAccount account = deployment.add_account();
  // Last confirmed revision per graph, carried across cycles. While writers run, entry g is
  // touched only by graph g's thread.
  std::vector<std::int64_t> acknowledged(kGraphs, 0);

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    std::atomic<int> acks = 0;
    std::atomic<int> writing = kGraphs;
    std::vector<std::thread> writers;
    for (int g = 0; g < kGraphs; ++g) {
      writers.emplace_back([&, g] {
        // Decrements writing when the thread leaves by any return, so the wait loop ends early if
        // every writer has quit.
        struct Done {
          std::atomic<int>& writing;
          ~Done() { --writing; }
        } done{writing};
        auto client = deployment.client();
        const std::string path = "/v1/graphs/g" + std::to_string(g);
        for (;;) {
          const std::int64_t base = acknowledged[g];
          const auto res =
              client.Put(path, bearer(account.token),
                         snapshot_body(base, ciphertext_for(g, base + 1)), "application/json");
          // After kill_now, requests fail and the writer stops. The write in flight at that moment
          // may or may not have been stored.
          if (!res) return;  // the server is gone
          if (res->status != 200) {
            ADD_FAILURE() << "unexpected answer " << res->status << " " << res->body;
            return;
          }
          // Only a 200 advances acknowledged; the next write names it as its base.
          acknowledged[g] = Json::parse(res->body).at("revision").get<std::int64_t>();
          ++acks;
        }
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits for 150 acknowledgements, for all writers to end, or for 120 s, whichever comes first.
    // The check after the join rejects the last two outcomes.
    while (acks < kAcksBeforeKill && writing > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    deployment.server().kill_now();
    // Joining before the checks means no writer still touches acknowledged while it is compared
    // and updated below.
    for (auto& writer : writers) writer.join();
    ASSERT_GE(acks.load(), kAcksBeforeKill);

    deployment.start();
    auto client = deployment.client();
    for (int g = 0; g < kGraphs; ++g) {
      SCOPED_TRACE("graph " + std::to_string(g));
      const auto res = client.Get("/v1/graphs/g" + std::to_string(g), bearer(account.token));
      ASSERT_TRUE(res);
      ASSERT_EQ(res->status, 200) << res->body;
      const Json copy = Json::parse(res->body);
      const std::int64_t revision = copy.at("revision");
      // The acknowledged write, or the one that was in flight at the kill.
      ASSERT_TRUE(revision == acknowledged[g] || revision == acknowledged[g] + 1)
          << revision << " after acknowledging " << acknowledged[g];
      // The stored ciphertext must be the one written for the revision found, so a revision never
      // paired with its snapshot would fail here.
      EXPECT_EQ(copy.at("ciphertext"), ciphertext_for(g, revision));
      // The next cycle bases its writes on what survived, including a write that landed but was
      // never acknowledged.
      acknowledged[g] = revision;
    }
  }
}

}  // namespace
}  // namespace kivo::sync::testing
