// PostgreSQL through libpq, for several stateless server instances sharing one database. Each
// compare-and-set write is a single conditional statement, so concurrent writers on any
// instance are ordered by the database's row locks.
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "clock.h"
#include "pool.h"
#include "store.h"

namespace kivo::sync {
namespace {

// Serialises schema creation when several instances start at once.
const char* const kSchema = R"sql(
BEGIN;
SELECT pg_advisory_xact_lock(7413560);
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  token_hash BYTEA NOT NULL UNIQUE,
  created_ms BIGINT NOT NULL,
  revoked_ms BIGINT
);
CREATE SEQUENCE IF NOT EXISTS graph_write_seq;
CREATE TABLE IF NOT EXISTS graphs (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  graph_id TEXT NOT NULL,
  revision BIGINT NOT NULL,
  updated_ms BIGINT NOT NULL,
  write_seq BIGINT NOT NULL,
  cipher_version BIGINT NOT NULL,
  nonce TEXT NOT NULL,
  ciphertext TEXT NOT NULL,
  PRIMARY KEY (account_id, graph_id)
);
CREATE INDEX IF NOT EXISTS graphs_recent ON graphs(account_id, updated_ms, write_seq);
DROP INDEX IF EXISTS graphs_newest;
COMMIT;
)sql";

// Owns one PGresult and clears it exactly once in its destructor. integer() parses the text with
// stoll, so an empty or NULL field throws.
class Result {
 public:
  explicit Result(PGresult* result) : result_(result) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { PQclear(result_); }
  int rows() const { return PQntuples(result_); }
  // Uses PQgetlength so the value is copied by its length rather than up to the first zero byte.
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
  }
  std::int64_t integer(int row, int column) const { return std::stoll(text(row, column)); }
  bool is_null(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

 private:
  PGresult* result_;
};

class Connection {
 public:
  // PQconnectdb returns a connection object even when it fails, so a failed connection is finished
  // here before StoreError is thrown.
  explicit Connection(const std::string& uri) : conn_(PQconnectdb(uri.c_str())) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(conn_);
      PQfinish(conn_);
      throw StoreError("PostgreSQL: " + message);
    }
    // Notices ("relation already exists, skipping") are not errors; by default libpq prints
    // them on standard error, into the JSON-lines log and the account command's output.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Text sent and received on this connection is UTF-8.
    PQsetClientEncoding(conn_, "UTF8");
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(conn_); }

  // Parameters are text; a parameter marked binary is passed as raw bytes (BYTEA).
  Result query(const char* sql, const std::vector<std::string>& params,
               const std::vector<int>& binary = {}) {
    try {
      // At most two attempts: the retry happens only when the failure left the connection broken,
      // and reconnect_if_lost in query_once reopens it first.
      return query_once(sql, params, binary);
    } catch (const StoreError&) {
      // A connection broken by a database restart fails once; the request is tried again on a
      // fresh connection before it is refused. A write that did land is then refused by the
      // revision check, never applied twice.
      if (PQstatus(conn_) != CONNECTION_BAD) throw;
      return query_once(sql, params, binary);
    }
  }

  // PQexec without parameters accepts several statements in one string, which the schema script
  // needs. On failure a ROLLBACK is sent so the connection is not left inside the script's aborted
  // transaction.
  void run_script(const char* sql) {
    reconnect_if_lost();
    PGresult* raw = PQexec(conn_, sql);
    const auto status = PQresultStatus(raw);
    const std::string message = PQresultErrorMessage(raw);
    PQclear(raw);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      PQclear(PQexec(conn_, "ROLLBACK"));
      throw StoreError("PostgreSQL: " + message);
    }
  }

 private:
  // The pointers in values point into params, which stay alive for the whole call. Parameters
  // without an entry in binary are sent as text, and results are always asked for in text format
  // (the last argument, 0).
  Result query_once(const char* sql, const std::vector<std::string>& params,
                    const std::vector<int>& binary) {
    reconnect_if_lost();
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (std::size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].data());
      lengths.push_back(static_cast<int>(params[i].size()));
      formats.push_back(i < binary.size() ? binary[i] : 0);
    }
    PGresult* raw = PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), formats.data(), 0);
    const auto status = PQresultStatus(raw);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      const std::string message = PQresultErrorMessage(raw);
      PQclear(raw);
      throw StoreError("PostgreSQL: " + message);
    }
    return Result(raw);
  }

  // A connection broken by a database restart is opened again for the next request.
  void reconnect_if_lost() {
    // PQreset reconnects with the original parameters; if that fails too, the statement that
    // follows fails and raises StoreError.
    if (PQstatus(conn_) == CONNECTION_BAD) PQreset(conn_);
  }

  PGconn* conn_;
};

// Expects graph_id, revision and updated_ms in columns 0 to 2, as both graph queries select them.
GraphSummary summary_of(const Result& result, int row) {
  return {result.text(row, 0), result.integer(row, 1), iso_utc(result.integer(row, 2))};
}

class PostgresStore final : public Store {
 public:
  // Opens every connection first, then creates the schema through one of them; a failed connection
  // or script stops construction with StoreError.
  explicit PostgresStore(const StoreOptions& options) : pool_(open_pool(options)) {
    auto db = pool_.acquire();
    db->run_script(kSchema);
  }

  // The hash is bound as binary BYTEA, so raw hash bytes are compared; revoked accounts never
  // match. The stored hash comes back as text and is unescaped below.
  std::optional<AccountCredential> find_account(const std::string& token_hash) override {
    auto db = pool_.acquire();
    const auto rows = db->query(
        "SELECT id, token_hash FROM accounts WHERE token_hash = $1 AND "
        "revoked_ms IS NULL",
        {token_hash}, {1});
    if (rows.rows() == 0) return std::nullopt;
    return AccountCredential{rows.text(0, 0), unescape_bytea(rows.text(0, 1))};
  }

  // Newest first; write_seq breaks ties between writes made in the same millisecond.
  std::vector<GraphSummary> list_graphs(const std::string& account_id) override {
    auto db = pool_.acquire();
    const auto rows = db->query(
        "SELECT graph_id, revision, updated_ms FROM graphs WHERE account_id = $1 "
        "ORDER BY updated_ms DESC, write_seq DESC",
        {account_id});
    std::vector<GraphSummary> graphs;
    for (int i = 0; i < rows.rows(); ++i) graphs.push_back(summary_of(rows, i));
    return graphs;
  }

  std::optional<GraphCopy> read_graph(const std::string& account_id,
                                      const std::string& graph_id) override {
    auto db = pool_.acquire();
    const auto rows = db->query(
        "SELECT graph_id, revision, updated_ms, cipher_version, nonce, ciphertext FROM graphs "
        "WHERE account_id = $1 AND graph_id = $2",
        {account_id, graph_id});
    if (rows.rows() == 0) return std::nullopt;
    return GraphCopy{summary_of(rows, 0), {rows.integer(0, 3), rows.text(0, 4), rows.text(0, 5)}};
  }

  // A base revision of 0 means create: the INSERT stores revision 0 + 1 = 1, and if the graph
  // already exists, ON CONFLICT returns no row. Otherwise the UPDATE matches only when the stored
  // revision equals the base: with a base of 4 and a stored 4, the row becomes 5, while a writer
  // that got there first (4 to 5) leaves this one with no row.
  WriteResult write_graph(const WriteRequest& request) override {
    auto db = pool_.acquire();
    const std::vector<std::string> params{request.account_id,
                                          request.graph_id,
                                          std::to_string(request.base_revision),
                                          std::to_string(request.snapshot.cipher_version),
                                          request.snapshot.nonce,
                                          request.snapshot.ciphertext};
    // The time comes from the database in the statement that takes the row, and the list is
    // ordered by it, so "newest first" and updatedAt always agree.
    const char* sql = request.base_revision == 0 ? R"sql(
      INSERT INTO graphs (account_id, graph_id, revision, updated_ms, write_seq, cipher_version,
                          nonce, ciphertext)
      SELECT $1, $2, $3::bigint + 1, floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint,
             nextval('graph_write_seq'), $4, $5, $6
      ON CONFLICT (account_id, graph_id) DO NOTHING
      RETURNING revision, updated_ms)sql"
                                                 : R"sql(
      UPDATE graphs SET revision = revision + 1,
        updated_ms = floor(extract(epoch FROM clock_timestamp()) * 1000)::bigint,
        write_seq = nextval('graph_write_seq'), cipher_version = $4, nonce = $5, ciphertext = $6
      WHERE account_id = $1 AND graph_id = $2 AND revision = $3
      RETURNING revision, updated_ms)sql";
    const auto rows = db->query(sql, params);
    // No returned row means the compare-and-set failed; the value-initialised result reports that
    // nothing was applied.
    if (rows.rows() == 0) return {};
    return {true, {request.graph_id, rows.integer(0, 0), iso_utc(rows.integer(0, 1))}};
  }

  // Unlike graph times, created_ms comes from this server's clock. A duplicate id or token hash
  // breaks a key constraint, and the INSERT then fails with StoreError.
  void add_account(const std::string& account_id, const std::string& token_hash) override {
    auto db = pool_.acquire();
    db->query("INSERT INTO accounts (id, token_hash, created_ms) VALUES ($1, $2, $3)",
              {account_id, token_hash, std::to_string(now_ms())}, {0, 1, 0});
  }

  // Graph counts come from a subquery for each account; accounts are ordered by creation time,
  // with the id breaking ties.
  std::vector<AccountInfo> list_accounts() override {
    auto db = pool_.acquire();
    const auto rows = db->query(R"sql(
      SELECT a.id, a.created_ms, a.revoked_ms,
             (SELECT count(*) FROM graphs g WHERE g.account_id = a.id)
      FROM accounts a ORDER BY a.created_ms, a.id)sql",
                                {});
    std::vector<AccountInfo> accounts;
    for (int i = 0; i < rows.rows(); ++i) {
      AccountInfo info{rows.text(i, 0), iso_utc(rows.integer(i, 1)), std::nullopt,
                       rows.integer(i, 3)};
      if (!rows.is_null(i, 2)) info.revoked_at = iso_utc(rows.integer(i, 2));
      accounts.push_back(std::move(info));
    }
    return accounts;
  }

  // True only when an active account was revoked, so revoking the same id twice gives false the
  // second time.
  bool revoke_account(const std::string& account_id) override {
    auto db = pool_.acquire();
    const auto rows = db->query(
        "UPDATE accounts SET revoked_ms = $1 WHERE id = $2 AND revoked_ms IS NULL RETURNING id",
        {std::to_string(now_ms()), account_id});
    return rows.rows() > 0;
  }

  // Only StoreError counts as unhealthy; if every connection is in use, acquire waits for one.
  bool healthy() override {
    try {
      auto db = pool_.acquire();
      return db->query("SELECT 1", {}).rows() == 1;
    } catch (const StoreError&) {
      return false;
    }
  }

 private:
  // At least one connection is opened even when the configured count is 0 or below. If one fails
  // to open, the ones already opened are closed as the vector unwinds.
  static Pool<Connection> open_pool(const StoreOptions& options) {
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < std::max(1, options.connections); ++i) {
      connections.push_back(std::make_unique<Connection>(options.database));
    }
    return Pool<Connection>(std::move(connections));
  }

  // Text-format BYTEA arrives as "\x" and hex digits.
  static std::string unescape_bytea(const std::string& text) {
    std::size_t length = 0;
    unsigned char* bytes =
        PQunescapeBytea(reinterpret_cast<const unsigned char*>(text.c_str()), &length);
    // A null result from PQunescapeBytea is turned into StoreError; otherwise the bytes are copied
    // and the library's buffer is freed with PQfreemem.
    if (!bytes) throw StoreError("PostgreSQL: cannot read a token hash");
    std::string raw(reinterpret_cast<char*>(bytes), length);
    PQfreemem(bytes);
    return raw;
  }

  Pool<Connection> pool_;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const StoreOptions& options) {
  return std::make_unique<PostgresStore>(options);
}

}  // namespace kivo::sync
