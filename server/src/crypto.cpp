/*
 * Wraps OpenSSL for secure random bytes, SHA-256 and constant-time comparison. Lower-case hex
 * encoding, version-4 UUIDs and format checks for hex and base64url text are built on top of
 * these; random_uuid combines random_bytes and to_hex.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kivo::sync {

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // RAND_bytes reports success with 1; count is narrowed to int for the call.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("the random source failed");
  }
  return bytes;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    // The high nibble comes first, so byte 0xa3 becomes "a3".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

std::string sha256(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return std::string(reinterpret_cast<char*>(digest), length);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Unequal lengths return false at once; only equal-length inputs reach the constant-time
  // compare.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_uuid() {
  std::string bytes = random_bytes(16);
  // Forces the version nibble to 4 here and the two variant bits to binary 10 on the next line, as
  // a version-4 UUID requires.
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  const std::string hex = to_hex(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_base64url(std::string_view text) {
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  // Without padding, a length of 4n+1 cannot encode whole bytes, so it is refused; the empty
  // string passes.
  return text.size() % 4 != 1;
}

}  // namespace kivo::sync
