// SQLite: one file in WAL mode with synchronous=FULL, so an acknowledged write has reached the
// disk. Reads use a pool of connections; writes go through one writer thread that commits
// every write waiting at that moment in one transaction (group commit: one flush for many).
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "clock.h"
#include "pool.h"
#include "store.h"

namespace kivo::sync {
namespace {

// Writes beyond this count stay queued and go into the next transaction.
constexpr std::size_t kMaxBatch = 256;

// write_seq is one counter shared by all accounts. graphs_newest serves the newest-first listing
// for each account, and graphs_write_seq serves the max(write_seq) lookup done on each write.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  token_hash BLOB NOT NULL UNIQUE,
  created_ms INTEGER NOT NULL,
  revoked_ms INTEGER
);
CREATE TABLE IF NOT EXISTS graphs (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  graph_id TEXT NOT NULL,
  revision INTEGER NOT NULL,
  updated_ms INTEGER NOT NULL,
  write_seq INTEGER NOT NULL,
  cipher_version INTEGER NOT NULL,
  nonce TEXT NOT NULL,
  ciphertext TEXT NOT NULL,
  PRIMARY KEY (account_id, graph_id)
);
CREATE INDEX IF NOT EXISTS graphs_newest ON graphs(account_id, write_seq);
CREATE INDEX IF NOT EXISTS graphs_write_seq ON graphs(write_seq);
)sql";

class Connection {
 public:
  explicit Connection(const std::string& path) {
    // SQLITE_OPEN_NOMUTEX means the caller must make sure only one thread uses a handle at a time.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // The open can fail with db_ still null when allocation fails, so the message cannot come
      // from the handle; sqlite3_close accepts null.
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + message);
    }
    // A connection waits up to 10 seconds for a lock held by another connection before it fails
    // with a busy error.
    sqlite3_busy_timeout(db_, 10000);
    // WAL lets readers run while the writer commits. foreign_keys applies per connection, so every
    // connection sets it.
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    for (const auto& [sql, statement] : prepared_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  void exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw StoreError("SQLite: " + message);
    }
  }
  sqlite3* handle() { return db_; }

  // Each statement is compiled once per connection and kept.
  sqlite3_stmt* prepared(const char* sql) {
    // The key is the pointer of the SQL literal, not its text. If prepare fails, the null entry
    // stays in the map and the next call tries again.
    auto& statement = prepared_[sql];
    if (!statement && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement,
                                         nullptr) != SQLITE_OK) {
      throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_));
    }
    return statement;
  }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> prepared_;
};

// One use of a connection's prepared statement, bound and stepped; reset on scope exit.
class Statement {
 public:
  Statement(Connection& connection, const char* sql)
      : db_(connection.handle()), stmt_(connection.prepared(sql)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  Statement& bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string only needs to live through the
    // call.
    check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind_blob(int index, const std::string& bytes) {
    check(sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  // True while there is a row.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
    return false;
  }
  std::string text(int column) {
    // Reading the column as a blob keeps embedded NUL bytes and returns token_hash bytes
    // unchanged; NULL becomes an empty string.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return data ? std::string(data, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  bool is_null(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() { throw StoreError(std::string("SQLite: ") + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The row's first three columns must be graph_id, revision and updated_ms, in that order.
GraphSummary summary_of(Statement& row) {
  return {row.text(0), row.integer(1), iso_utc(row.integer(2))};
}

// Applies one compare-and-set write inside the writer's open transaction.
WriteResult apply_write(Connection& db, const WriteRequest& request, std::int64_t now) {
  Statement current(db, "SELECT revision FROM graphs WHERE account_id = ? AND graph_id = ?");
  current.bind(1, request.account_id).bind(2, request.graph_id);
  // A graph with no row counts as revision 0, so the first write must give base 0. With stored 3,
  // base 3 is written as 4 and base 2 returns written = false.
  const std::int64_t stored = current.step() ? current.integer(0) : 0;
  if (stored != request.base_revision) return {};
  Statement upsert(db, R"sql(
    INSERT INTO graphs (account_id, graph_id, revision, updated_ms, write_seq, cipher_version,
                        nonce, ciphertext)
    VALUES (?1, ?2, ?3, ?4, (SELECT coalesce(max(write_seq), 0) + 1 FROM graphs), ?5, ?6, ?7)
    ON CONFLICT (account_id, graph_id) DO UPDATE SET
      revision = excluded.revision, updated_ms = excluded.updated_ms,
      write_seq = excluded.write_seq, cipher_version = excluded.cipher_version,
      nonce = excluded.nonce, ciphertext = excluded.ciphertext)sql");
  const std::int64_t revision = request.base_revision + 1;
  upsert.bind(1, request.account_id).bind(2, request.graph_id).bind(3, revision).bind(4, now);
  upsert.bind(5, request.snapshot.cipher_version)
      .bind(6, request.snapshot.nonce)
      .bind(7, request.snapshot.ciphertext);
  upsert.step();
  return {true, {request.graph_id, revision, iso_utc(now)}};
}

// This lives on the stack of write_graph, which blocks on the future until the writer has set it,
// so the pointers in the queue stay valid.
struct PendingWrite {
  const WriteRequest* request;
  std::promise<WriteResult> result;
};

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const StoreOptions& options)
      : writer_db_(options.database), readers_(open_readers(options)) {
    // The schema is created on the writer connection before the writer thread starts.
    writer_db_.exec(kSchema);
    writer_ = std::thread([this] { run_writer(); });
  }

  // The writer returns only once the queue is empty, so writes that are still queued are committed
  // before join.
  ~SqliteStore() override {
    {
      std::lock_guard lock(queue_mutex_);
      stopping_ = true;
    }
    queue_ready_.notify_one();
    writer_.join();
  }

  std::optional<AccountCredential> find_account(const std::string& token_hash) override {
    auto db = readers_.acquire();
    Statement row(*db,
                  "SELECT id, token_hash FROM accounts WHERE token_hash = ? "
                  "AND revoked_ms IS NULL");
    row.bind_blob(1, token_hash);
    if (!row.step()) return std::nullopt;
    return AccountCredential{row.text(0), row.text(1)};
  }

  std::vector<GraphSummary> list_graphs(const std::string& account_id) override {
    auto db = readers_.acquire();
    Statement rows(*db,
                   "SELECT graph_id, revision, updated_ms FROM graphs WHERE account_id = ? "
                   "ORDER BY write_seq DESC");
    rows.bind(1, account_id);
    std::vector<GraphSummary> graphs;
    while (rows.step()) graphs.push_back(summary_of(rows));
    return graphs;
  }

  std::optional<GraphCopy> read_graph(const std::string& account_id,
                                      const std::string& graph_id) override {
    auto db = readers_.acquire();
    Statement row(*db,
                  "SELECT graph_id, revision, updated_ms, cipher_version, nonce, ciphertext "
                  "FROM graphs WHERE account_id = ? AND graph_id = ?");
    row.bind(1, account_id).bind(2, graph_id);
    if (!row.step()) return std::nullopt;
    return GraphCopy{summary_of(row), {row.integer(3), row.text(4), row.text(5)}};
  }

  WriteResult write_graph(const WriteRequest& request) override {
    PendingWrite pending{&request, {}};
    auto result = pending.result.get_future();
    {
      std::lock_guard lock(queue_mutex_);
      queue_.push_back(&pending);
    }
    queue_ready_.notify_one();
    // Rethrows the exception from a failed batch in the calling thread.
    return result.get();
  }

  void add_account(const std::string& account_id, const std::string& token_hash) override {
    // This insert runs on a pooled connection in autocommit rather than through the writer. A
    // duplicate token hash breaks the UNIQUE rule and throws StoreError from step.
    auto db = readers_.acquire();
    Statement insert(*db, "INSERT INTO accounts (id, token_hash, created_ms) VALUES (?, ?, ?)");
    insert.bind(1, account_id).bind_blob(2, token_hash).bind(3, now_ms());
    insert.step();
  }

  std::vector<AccountInfo> list_accounts() override {
    auto db = readers_.acquire();
    Statement rows(*db, R"sql(
      SELECT a.id, a.created_ms, a.revoked_ms,
             (SELECT count(*) FROM graphs g WHERE g.account_id = a.id)
      FROM accounts a ORDER BY a.created_ms, a.id)sql");
    std::vector<AccountInfo> accounts;
    while (rows.step()) {
      AccountInfo info{rows.text(0), iso_utc(rows.integer(1)), std::nullopt, rows.integer(3)};
      if (!rows.is_null(2)) info.revoked_at = iso_utc(rows.integer(2));
      accounts.push_back(std::move(info));
    }
    return accounts;
  }

  bool revoke_account(const std::string& account_id) override {
    auto db = readers_.acquire();
    Statement update(*db, "UPDATE accounts SET revoked_ms = ? WHERE id = ? AND revoked_ms IS NULL");
    update.bind(1, now_ms()).bind(2, account_id);
    update.step();
    // sqlite3_changes counts the rows of the last statement on this connection; it is 0 when the
    // id is unknown or already revoked.
    return sqlite3_changes((*db).handle()) > 0;
  }

  bool healthy() override {
    try {
      auto db = readers_.acquire();
      Statement row(*db, "SELECT 1");
      return row.step();
    } catch (const StoreError&) {
      return false;
    }
  }

 private:
  static Pool<Connection> open_readers(const StoreOptions& options) {
    std::vector<std::unique_ptr<Connection>> connections;
    // At least one reader is opened even when connections is 0 or less.
    for (int i = 0; i < std::max(1, options.connections); ++i) {
      connections.push_back(std::make_unique<Connection>(options.database));
    }
    return Pool<Connection>(std::move(connections));
  }

  void run_writer() {
    for (;;) {
      std::deque<PendingWrite*> batch;
      {
        std::unique_lock lock(queue_mutex_);
        queue_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // The queue can only be empty here once stopping_ is set.
        if (queue_.empty()) return;
        // Writes are taken from the front, so they are applied in arrival order.
        while (!queue_.empty() && batch.size() < kMaxBatch) {
          batch.push_back(queue_.front());
          queue_.pop_front();
        }
      }
      commit_batch(batch);
    }
  }

  // Every write of the batch is applied in one transaction; answers leave only after COMMIT,
  // and a failed commit fails every write of the batch.
  void commit_batch(const std::deque<PendingWrite*>& batch) {
    std::vector<WriteResult> results;
    try {
      // IMMEDIATE takes the write lock up front, instead of at the first write inside the
      // transaction.
      writer_db_.exec("BEGIN IMMEDIATE");
      try {
        // Every write in the batch gets the same updated_ms. Two writes to one graph see each
        // other: if both give base 0, the first lands as 1 and the second is refused.
        const std::int64_t now = now_ms();
        for (const auto* pending : batch) {
          results.push_back(apply_write(writer_db_, *pending->request, now));
        }
        writer_db_.exec("COMMIT");
      } catch (...) {
        // Errors from ROLLBACK are ignored, so the original exception is the one rethrown.
        sqlite3_exec(writer_db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
      }
    } catch (...) {
      for (auto* pending : batch) pending->result.set_exception(std::current_exception());
      return;
    }
    // Results are set only after COMMIT has succeeded, which is what makes each answered write
    // durable.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i]->result.set_value(results[i]);
  }

  Connection writer_db_;
  Pool<Connection> readers_;
  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<PendingWrite*> queue_;
  bool stopping_ = false;
  // Declared last, so the thread starts only after the queue, mutex and flag it uses have been
  // constructed.
  std::thread writer_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const StoreOptions& options) {
  return std::make_unique<SqliteStore>(options);
}

}  // namespace kivo::sync
