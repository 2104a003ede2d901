// Many writers on one graph: the compare-and-set lets exactly one write through per base
// revision, and the revision ends at the number of accepted writes.
#include <gtest/gtest.h>

#include <barrier>
#include <mutex>
#include <set>
#include <thread>

#include "deployment.h"

namespace kivo::sync::testing {
namespace {

using Json = nlohmann::json;

// Writer threads per test, each with its own client. deployment.client(w) spreads them over the
// instances round robin.
constexpr int kWriters = 12;

class ConcurrencyTest : public ::testing::TestWithParam<Backend> {};

// In every round all writers name the same base revision at the same moment.
TEST_P(ConcurrencyTest, ExactlyOneWriterWinsEachRound) {
  Deployment deployment(GetParam(), {"--threads", "16"});
  const TestAccount account = deployment.add_account();
  constexpr int kRounds = 12;
  // The barrier is reused once per round. A writer reaches the next round's wait only after its
  // own PUT returned, so no writer starts round r+1 before every writer has answered round r.
  std::barrier start(kWriters);
  std::mutex mutex;
  // Each round collects every writer's status, with -1 for a transport failure, so the counts
  // below see both the winner and the conflicts.
  std::vector<std::vector<int>> statuses(kRounds);
  std::vector<std::string> winners(kRounds);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto client = deployment.client(w);
      for (int round = 0; round < kRounds; ++round) {
        // Distinct per writer and round, so the final read shows whose snapshot was stored.
        const std::string ciphertext = test_ciphertext('w', w, round);
        start.arrive_and_wait();
        const auto res = client.Put("/v1/graphs/shared", bearer(account.token),
                                    snapshot_body(round, ciphertext), "application/json");
        std::lock_guard lock(mutex);
        statuses[round].push_back(res ? res->status : -1);
        if (res && res->status == 200) {
          winners[round] = ciphertext;
          // The winner of round r moves the graph from revision r to r + 1.
          EXPECT_EQ(Json::parse(res->body).at("revision"), round + 1);
        }
        if (res && res->status == 409) {
          EXPECT_EQ(Json::parse(res->body).at("error"), "revision_conflict");
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Exactly one 200 and kWriters - 1 = 11 conflicts per round. Any transport failure makes the
    // 409 count fall short.
    EXPECT_EQ(std::count(statuses[round].begin(), statuses[round].end(), 200), 1);
    EXPECT_EQ(std::count(statuses[round].begin(), statuses[round].end(), 409), kWriters - 1);
  }
  const auto res = deployment.client().Get("/v1/graphs/shared", bearer(account.token));
  ASSERT_TRUE(res);
  const Json copy = Json::parse(res->body);
  EXPECT_EQ(copy.at("revision"), kRounds);
  // After 12 rounds the revision is 12, and the stored ciphertext is the last round's winning
  // text.
  EXPECT_EQ(copy.at("ciphertext"), winners.back());
}

// Writers read, then write on what they read, without coordination.
TEST_P(ConcurrencyTest, ReadThenWriteNeverLetsTwoWritesShareABase) {
  Deployment deployment(GetParam(), {"--threads", "16"});
  const TestAccount account = deployment.add_account();
  // 12 writers × 20 attempts gives 240 read-then-write pairs, each either accepted or refused with
  // 409.
  constexpr int kAttempts = 20;
  std::mutex mutex;
  std::multiset<int> accepted_bases;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto client = deployment.client(w);
      for (int i = 0; i < kAttempts; ++i) {
        const auto current = client.Get("/v1/graphs/shared", bearer(account.token));
        ASSERT_TRUE(current);
        // A 404 means nothing was written yet, so the write names base 0.
        const int base =
            current->status == 404 ? 0 : Json::parse(current->body).at("revision").get<int>();
        const auto res = client.Put("/v1/graphs/shared", bearer(account.token),
                                    snapshot_body(base, "eA"), "application/json");
        ASSERT_TRUE(res);
        ASSERT_TRUE(res->status == 200 || res->status == 409) << res->body;
        if (res->status == 200) {
          std::lock_guard lock(mutex);
          accepted_bases.insert(base);
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();

  // If two accepted writes named the same base, the multiset would be larger than the set of
  // distinct bases.
  const std::set<int> distinct(accepted_bases.begin(), accepted_bases.end());
  EXPECT_EQ(distinct.size(), accepted_bases.size());
  ASSERT_FALSE(accepted_bases.empty());
  // Together with distinctness, the lowest base being 0 and the highest being size - 1 mean the
  // bases are exactly 0..n-1. For example, 5 accepted writes must have bases {0, 1, 2, 3, 4}.
  EXPECT_EQ(*distinct.begin(), 0);
  EXPECT_EQ(*distinct.rbegin(), static_cast<int>(distinct.size()) - 1);
  const auto res = deployment.client().Get("/v1/graphs/shared", bearer(account.token));
  ASSERT_TRUE(res);
  // The final revision equals the number of accepted writes, so no acknowledged write was lost and
  // none was applied twice.
  EXPECT_EQ(Json::parse(res->body).at("revision"), static_cast<int>(accepted_bases.size()));
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrencyTest,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return backend_name(info.param); });

}  // namespace
}  // namespace kivo::sync::testing
