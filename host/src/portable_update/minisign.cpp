/*
 * Parses minisign public-key and signature files, each given as the Base64 text of the whole file,
 * and checks signatures through sodium(). Each file is decoded once and split into lines, and its
 * payload lines are decoded again into fixed-width fields. verifySignature needs a key from
 * parsePublicKey. It first checks the algorithm tag and the key id. It then verifies the signature
 * over the data, or over the data's BLAKE2b-512 hash, and finally verifies the global signature
 * over the signature bytes followed by the trusted comment.
 */
#include "portable_update/minisign.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "lib/sodium_library.h"

namespace kivo::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on '\n' and drops one trailing '\r' per line, so CRLF text parses like LF text. A final
// newline adds no empty line: "a\nb\n" gives two lines, because the loop stops once the remainder
// is empty.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    found.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return found;
}

// The decoded fields in file order: a 2-byte tag, an 8-byte key id and a 64-byte signature from
// the second line, the comment text from the third line, and the 64-byte global signature from the
// fourth line.
struct SignatureFile {
  std::string algorithm;  // "Ed" or "ED"
  std::array<std::uint8_t, 8> keyId;
  std::array<std::uint8_t, 64> signature;
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature;
};

SignatureFile parseSignatureFile(std::string_view encoded) {
  std::string text = decodeBase64(encoded, "signature");
  auto parts = lines(text);
  // The first line must carry the untrusted prefix and the third line the trusted one; any lines
  // after the fourth are ignored.
  if (parts.size() < 4 || !parts[0].starts_with(kUntrusted) || !parts[2].starts_with(kTrusted))
    throw std::runtime_error("the signature is not a minisign signature file");
  std::string body = decodeBase64(parts[1], "signature");
  std::string global = decodeBase64(parts[3], "global signature");
  // The body is 2 + 8 + 64 = 74 bytes: the tag, the key id and the signature.
  if (body.size() != 2 + 8 + 64 || global.size() != 64)
    throw std::runtime_error("the signature has the wrong length");
  SignatureFile file;
  file.algorithm = body.substr(0, 2);
  std::memcpy(file.keyId.data(), body.data() + 2, 8);
  std::memcpy(file.signature.data(), body.data() + 10, 64);
  file.trustedComment = std::string(parts[2].substr(kTrusted.size()));
  std::memcpy(file.globalSignature.data(), global.data(), 64);
  return file;
}

// A zero result from verifySignature counts as a match, and any other result as a mismatch.
bool verifies(const std::array<std::uint8_t, 64>& signature, std::string_view message,
              const MinisignKey& key) {
  return sodium().verifySignature(signature.data(),
                                  reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) == 0;
}

// An unkeyed hash (null key, length 0) of crypto_generichash_BYTES_MAX bytes, which libsodium sets
// to 64, giving the BLAKE2b-512 digest that "ED" signs.
std::string blake2b512(std::string_view data) {
  std::string hash(crypto_generichash_BYTES_MAX, '\0');
  sodium().hash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return hash;
}

}  // namespace

std::string decodeBase64(std::string_view text, std::string_view what) {
  // Sized for the longest possible output: every 4 characters decode to at most 3 bytes, plus 3
  // spare bytes, so 8 characters allow 9 bytes. The actual length comes back in `length`.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Line breaks are skipped, and the whole text must be consumed; if `end` stops early, there is
  // trailing junk and the text is refused.
  if (sodium().fromBase64(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), "\r\n", &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    throw std::runtime_error("the " + std::string(what) + " is not valid Base64");
  bytes.resize(length);
  return bytes;
}

MinisignKey parsePublicKey(std::string_view encoded) {
  std::string text = decodeBase64(encoded, "public key");
  auto parts = lines(text);
  // Only the first two lines are read: the untrusted comment, then the key line.
  if (parts.size() < 2 || !parts[0].starts_with(kUntrusted))
    throw std::runtime_error("the public key is not a minisign public key file");
  std::string body = decodeBase64(parts[1], "public key");
  // The body is 2 + 8 + 32 = 42 bytes: the "Ed" tag, the key id and the Ed25519 public key. Any
  // other tag is refused.
  if (body.size() != 2 + 8 + 32 || body.substr(0, 2) != "Ed")
    throw std::runtime_error("the public key is not an Ed25519 minisign key");
  MinisignKey key;
  std::memcpy(key.keyId.data(), body.data() + 2, 8);
  std::memcpy(key.key.data(), body.data() + 10, 32);
  return key;
}

std::string verifySignature(const MinisignKey& key, std::string_view data,
                            std::string_view encodedSignature) {
  SignatureFile file = parseSignatureFile(encodedSignature);
  if (file.algorithm != "Ed" && file.algorithm != "ED")
    throw std::runtime_error("unsupported signature algorithm");
  // A wrong key id is reported on its own, before any signature is checked.
  if (file.keyId != key.keyId) throw std::runtime_error("the signature was made with another key");
  // Stays empty for "Ed", where the raw data is verified instead.
  std::string prehashed = file.algorithm == "ED" ? blake2b512(data) : std::string();
  if (!verifies(file.signature, file.algorithm == "ED" ? prehashed : data, key))
    throw std::runtime_error("the signature does not match the file");
  // The global signature covers the 64 signature bytes followed by the comment text, so a comment
  // cannot be moved onto another signature.
  std::string signedComment(reinterpret_cast<const char*>(file.signature.data()), 64);
  signedComment += file.trustedComment;
  if (!verifies(file.globalSignature, signedComment, key))
    throw std::runtime_error("the trusted comment does not match its signature");
  // Returned only after both checks pass.
  return file.trustedComment;
}

}  // namespace kivo::update
