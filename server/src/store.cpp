#include "store.h"

namespace kivo::sync {

std::unique_ptr<Store> open_store(const StoreOptions& options) {
  const auto& db = options.database;
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) {
    return open_postgres_store(options);
  }
  return open_sqlite_store(options);
}

}  // namespace kivo::sync
