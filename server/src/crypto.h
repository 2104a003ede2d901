#pragma once
// Random material, hashes and comparisons for accounts and tokens (OpenSSL).
#include <string>
#include <string_view>

namespace kivo::sync {

// Bytes from the system's cryptographically secure source; throws when it fails.
std::string random_bytes(std::size_t count);
std::string to_hex(std::string_view bytes);
// Raw 32-byte SHA-256 digest.
std::string sha256(std::string_view data);
// Compares two byte strings in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);
// A random version-4 UUID in lower case.
std::string random_uuid();
bool is_lower_hex(std::string_view text, std::size_t length);
// The RFC 4648 section 5 alphabet without padding.
bool is_base64url(std::string_view text);

}  // namespace kivo::sync
