/*
 * Creates random account credentials, renders them as the pairing file's JSON and hashes tokens
 * for storage.
 */
#include "accounts.h"

#include <nlohmann/json.hpp>

#include "crypto.h"

namespace kivo::sync {

// The result is the raw 32-byte SHA-256 digest, not hex text.
std::string token_hash(const std::string& token) { return sha256(token); }

PairingCredentials new_credentials() {
  return {random_uuid(), to_hex(random_bytes(32)), to_hex(random_bytes(32))};
}

std::string pairing_file_text(const PairingCredentials& credentials) {
  // ordered_json keeps the keys in insertion order.
  nlohmann::ordered_json file;
  file["version"] = 1;
  file["accountId"] = credentials.account_id;
  file["token"] = credentials.token;
  file["encryptionKey"] = credentials.encryption_key;
  return file.dump(2) + "\n";
}

}  // namespace kivo::sync
