// What only the PostgreSQL store can get wrong: notices, the time of a write against the list's
// order across two instances, and pooled connections that the database dropped.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "deployment.h"

namespace kivo::sync::testing {
namespace {

using Json = nlohmann::json;

TEST(PostgreSQLStore, NoticesStayOutOfTheLogAndTheCommandOutput) {
  Deployment deployment(Backend::postgresql);
  deployment.add_account();
  // The tables exist by now, so opening the store again draws "already exists" notices.
  const auto listed = deployment.admin({"account", "list"});
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(listed.out.find("NOTICE"), std::string::npos) << listed.out;
  for (std::size_t i = 0; i < deployment.instances(); ++i) {
    EXPECT_EQ(deployment.server(i).log().find("NOTICE"), std::string::npos);
  }
}

// Writers on two instances write their own graphs at the same moment, round after round; the
// list, newest first, never shows a later updatedAt below an earlier one.
TEST(PostgreSQLStore, ListOrderAgreesWithUpdatedAt) {
  Deployment deployment(Backend::postgresql, {"--threads", "12"});
  const TestAccount account = deployment.add_account();
  constexpr int kWriters = 8;
  constexpr int kRounds = 15;
  std::barrier start(kWriters + 1);
  std::barrier done(kWriters + 1);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      auto client = deployment.client(w);
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        client.Put("/v1/graphs/g" + std::to_string(w), bearer(account.token),
                   snapshot_body(round, test_ciphertext('o', w, round)), "application/json");
        done.arrive_and_wait();
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    start.arrive_and_wait();
    done.arrive_and_wait();
    const auto res = deployment.client(round).Get("/v1/graphs", bearer(account.token));
    ASSERT_TRUE(res);
    const Json graphs = Json::parse(res->body).at("graphs");
    ASSERT_EQ(graphs.size(), static_cast<std::size_t>(kWriters));
    for (std::size_t i = 1; i < graphs.size(); ++i) {
      // ISO 8601 UTC texts of one width order as their times do.
      EXPECT_GE(graphs[i - 1].at("updatedAt").get<std::string>(),
                graphs[i].at("updatedAt").get<std::string>())
          << "round " << round << ": " << graphs.dump();
    }
  }
  for (auto& writer : writers) writer.join();
}

// The database drops every connection of the servers (as a restart does); each request after
// that is still answered, on a connection opened again.
TEST(PostgreSQLStore, DroppedPooledConnectionsAreOpenedAgainBeforeAnyRefusal) {
  Deployment deployment(Backend::postgresql, {"--threads", "4"});
  const TestAccount account = deployment.add_account();
  pg_exec(deployment.database(),
          "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
          "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  for (int i = 0; i < 12; ++i) {
    const auto res = deployment.client(i).Get("/v1/graphs", bearer(account.token));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << "request " << i << ": " << res->body;
  }
}

}  // namespace
}  // namespace kivo::sync::testing
