// Minisign signatures checked with libsodium: the key id must match, the Ed25519 signature must
// cover the file (or its BLAKE2b-512 hash for the prehashed "ED" algorithm), and the global
// signature must cover the signature and its trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::update {

struct MinisignKey {
  std::array<std::uint8_t, 8> keyId;
  std::array<std::uint8_t, 32> key;
};

// `encoded` is the Base64 text of a whole minisign .pub file. Throws std::runtime_error.
MinisignKey parsePublicKey(std::string_view encoded);

// `encodedSignature` is the Base64 text of a whole minisign .sig file. Gives its trusted comment,
// which the signature covers. Throws std::runtime_error saying what does not match.
std::string verifySignature(const MinisignKey& key, std::string_view data,
                            std::string_view encodedSignature);

// Base64 (the original alphabet, padded) to bytes; throws std::runtime_error naming `what`.
std::string decodeBase64(std::string_view text, std::string_view what);

}  // namespace kivo::update
