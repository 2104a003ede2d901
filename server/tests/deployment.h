#pragma once
// A server deployment for a test: SQLite with one instance in a temporary folder, or a fresh
// database on the test PostgreSQL cluster with two instances sharing it.
#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "server_process.h"

namespace kivo::sync::testing {

enum class Backend { sqlite, postgresql };

inline std::string backend_name(Backend backend) {
  return backend == Backend::sqlite ? "SQLite" : "PostgreSQLTwoInstances";
}

// Runs one SQL statement on a PostgreSQL database; throws with the server's message.
inline void pg_exec(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("PostgreSQL: " + message);
  }
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok =
      PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
  const std::string message = PQresultErrorMessage(result);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("PostgreSQL: " + message);
}

inline void sqlite_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_busy_timeout(db, 10000);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("SQLite: " + message);
}

// The URI of the cluster that the ctest fixture started (first line of its state file).
inline std::string cluster_uri() {
  const char* override_state = std::getenv("KIVO_TEST_PG_STATE_OVERRIDE");
  const std::string state = read_text(override_state ? override_state : KIVO_TEST_PG_STATE);
  if (state.empty()) {
    throw std::runtime_error(std::string("no PostgreSQL test cluster: run ") +
                             "server/tests/pg-cluster.sh start " + KIVO_TEST_PG_STATE);
  }
  return state.substr(0, state.find('\n'));
}

class Deployment {
 public:
  Deployment(Backend backend, const std::vector<std::string>& settings = {}) : backend_(backend) {
    if (backend == Backend::sqlite) {
      database_ = folder_.file("sync.db");
    } else {
      static std::atomic<int> counter = 0;
      const std::string name =
          "kivo_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
      const std::string admin = cluster_uri();
      pg_exec(admin, "CREATE DATABASE " + name);
      database_ = admin.substr(0, admin.rfind('/') + 1) + name;
    }
    instances_ = backend == Backend::sqlite ? 1 : 2;
    start(settings);
  }

  void start(const std::vector<std::string>& settings = {}) {
    std::vector<std::string> all{"--database", database_};
    all.insert(all.end(), settings.begin(), settings.end());
    servers_.clear();
    for (int i = 0; i < instances_; ++i) {
      servers_.push_back(std::make_unique<ServerProcess>(folder_, all));
    }
  }

  // A client of instance i (round robin over the instances).
  httplib::Client client(std::size_t i = 0) const {
    httplib::Client client("127.0.0.1", servers_[i % servers_.size()]->port());
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(30);
    client.set_read_timeout(60);
    client.set_write_timeout(60);
    return client;
  }

  TestAccount add_account() { return testing::add_account(folder_, database_); }
  CommandResult admin(std::vector<std::string> args) {
    args.push_back("--database");
    args.push_back(database_);
    return run_server_command(folder_, args);
  }
  // Drops the graphs table behind the servers' backs, so storage fails from now on.
  void break_storage() {
    const std::string sql = "DROP TABLE graphs";
    if (backend_ == Backend::sqlite) {
      sqlite_exec(database_, sql);
    } else {
      pg_exec(database_, sql);
    }
  }

  std::size_t instances() const { return servers_.size(); }
  ServerProcess& server(std::size_t i = 0) { return *servers_[i]; }
  const TempFolder& folder() const { return folder_; }
  const std::string& database() const { return database_; }

 private:
  Backend backend_;
  TempFolder folder_;
  std::string database_;
  int instances_ = 1;
  std::vector<std::unique_ptr<ServerProcess>> servers_;
};

inline httplib::Headers bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

// Distinct base64url text for writer a's write b (fixed width, so never an invalid length).
inline std::string test_ciphertext(char prefix, int a, std::int64_t b) {
  char text[32];
  std::snprintf(text, sizeof text, "%c%03dx%06lld", prefix, a, static_cast<long long>(b));
  return text;
}

inline std::string snapshot_body(std::int64_t base, const std::string& ciphertext,
                                 const std::string& nonce = "AAECAwQFBgcICQoL") {
  return nlohmann::ordered_json{
      {"baseRevision", base}, {"cipherVersion", 1}, {"nonce", nonce}, {"ciphertext", ciphertext}}
      .dump();
}

}  // namespace kivo::sync::testing
