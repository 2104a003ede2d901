#pragma once
// What the server keeps: accounts (by token hash) and, per account and graph, the latest
// encrypted snapshot as the client sent it plus the server's revision and timestamp.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo::sync {

struct Snapshot {
  std::int64_t cipher_version = 0;
  std::string nonce;
  std::string ciphertext;
};

struct GraphSummary {
  std::string graph_id;
  std::int64_t revision = 0;
  std::string updated_at;
};

struct GraphCopy {
  GraphSummary summary;
  Snapshot snapshot;
};

struct AccountCredential {
  std::string account_id;
  std::string token_hash;  // raw SHA-256 of the token
};

struct AccountInfo {
  std::string account_id;
  std::string created_at;
  std::optional<std::string> revoked_at;
  std::int64_t graphs = 0;
};

struct WriteRequest {
  std::string account_id;
  std::string graph_id;
  std::int64_t base_revision = 0;
  Snapshot snapshot;
};

// A write either lands as base + 1 or is refused because the stored revision is not the base.
struct WriteResult {
  bool written = false;
  GraphSummary summary;  // the new state when written
};

// A storage failure; the API answers internal_error.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  virtual ~Store() = default;
  // The active (not revoked) account holding this token hash, if any.
  virtual std::optional<AccountCredential> find_account(const std::string& token_hash) = 0;
  // Newest write first.
  virtual std::vector<GraphSummary> list_graphs(const std::string& account_id) = 0;
  virtual std::optional<GraphCopy> read_graph(const std::string& account_id,
                                              const std::string& graph_id) = 0;
  // Compare-and-set: all or nothing, durable before it returns.
  virtual WriteResult write_graph(const WriteRequest& request) = 0;
  virtual void add_account(const std::string& account_id, const std::string& token_hash) = 0;
  virtual std::vector<AccountInfo> list_accounts() = 0;
  // False when no active account has this id.
  virtual bool revoke_account(const std::string& account_id) = 0;
  // A cheap round trip to the database.
  virtual bool healthy() = 0;
};

struct StoreOptions {
  std::string database;  // a file path, or a "postgresql://" / "postgres://" connection URI
  int connections = 8;
};

// SQLite for a path, PostgreSQL for a connection URI. Creates the tables when missing.
std::unique_ptr<Store> open_store(const StoreOptions& options);
std::unique_ptr<Store> open_sqlite_store(const StoreOptions& options);
std::unique_ptr<Store> open_postgres_store(const StoreOptions& options);

}  // namespace kivo::sync
