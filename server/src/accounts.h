#pragma once
// Accounts and their pairing files. The server keeps the token's hash only; the encryption key
// goes into the pairing file and is never stored.
#include <string>

namespace kivo::sync {

struct PairingCredentials {
  std::string account_id;      // random lower-case UUID
  std::string token;           // 64 lower-case hex digits
  std::string encryption_key;  // 64 lower-case hex digits
};

// Fresh credentials from the secure random source.
PairingCredentials new_credentials();
// {"version": 1, "accountId", "token", "encryptionKey"}, two-space indented.
std::string pairing_file_text(const PairingCredentials& credentials);
std::string token_hash(const std::string& token);

}  // namespace kivo::sync
