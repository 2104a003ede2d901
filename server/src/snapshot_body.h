#pragma once
// The body of a write, read in one pass without building a tree: an object with baseRevision,
// cipherVersion, nonce and ciphertext. Other members are skipped within bounds, so a hostile
// body costs time linear in its size and no deep recursion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store.h"

namespace kivo::sync {

inline constexpr int kMaxBodyDepth = 32;
inline constexpr int kMaxBodyKeys = 256;

struct SnapshotBody {
  std::int64_t base_revision = 0;
  Snapshot snapshot;
};

struct BodyProblem {
  std::string code;  // "bad_request", "too_deep" or "too_many_keys"
  std::string message;
};

// The body's fields, or what is wrong with it.
std::optional<BodyProblem> read_snapshot_body(std::string_view text, SnapshotBody& body);

}  // namespace kivo::sync
