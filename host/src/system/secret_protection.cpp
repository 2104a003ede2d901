/*
 * Seals short secrets with XChaCha20-Poly1305 under a random per-user key, stored as hex text in a
 * key store, and opens them again. protectSecret tries the Secret Service store first and falls
 * back to the key file, creating a key there on first use. The result is a three-character tag
 * naming that store, followed by unpadded URL-safe base64 of nonce, ciphertext and authentication
 * tag. unprotectSecret reads the tag to choose the store and only loads an existing key, never
 * creating one. Both entry points call initialiseSodium before any other sodium use.
 */
#include "system/secret_protection.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "lib/sodium_library.h"

namespace kivo::system {
namespace {

// The tag ahead of the base64 body names the store that holds the key, so opening goes to that
// store whichever stores answer now.
constexpr std::string_view kSecretServiceTag = "s1.";
constexpr std::string_view kKeyFileTag = "f1.";
// Passed as associated data both when sealing and when opening, so a ciphertext sealed with any
// other associated data fails authentication in open.
constexpr std::string_view kAssociatedData = "kivo-protected-secret";
constexpr const char* kUnreadable = "Защищённые данные не читаются";
constexpr const char* kKeyMissing = "Ключ защиты данных недоступен";

using Bytes = std::vector<unsigned char>;

// Calls sodium() once so that a failure to make the library available surfaces as a runtime_error
// with the protection prefix; unprotectSecret gets the same message.
void initialiseSodium() {
  try {
    sodium();
  } catch (const std::runtime_error& failure) {
    throw std::runtime_error(std::string("Не удалось защитить данные: ") + failure.what());
  }
}

// Nullopt when the hex does not decode or decodes to any length but KEYBYTES; a 64-character hex
// text gives 32 bytes and is accepted, while 62 characters give 31 and are refused.
std::optional<Bytes> keyFromText(const std::string& text) {
  Bytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  size_t length = 0;
  if (sodium().fromHex(key.data(), key.size(), text.data(), text.size(), nullptr, &length,
                       nullptr) != 0 ||
      length != key.size())
    return std::nullopt;
  return key;
}

// The hex writer also writes a terminating NUL, so the buffer has one extra byte that pop_back
// drops: 32 key bytes give a 65-byte buffer and a 64-character result.
std::string keyToText(const Bytes& key) {
  std::string text(key.size() * 2 + 1, '\0');
  sodium().toHex(text.data(), text.size(), key.data(), key.size());
  text.pop_back();
  return text;
}

// The key of `store`; a store without one gets a fresh random key. When two writers race, the
// one stored first wins, so the key is read back after saving.
Bytes loadOrCreateKey(platform::KeyStore& store) {
  // A save failure is tolerated only when a key is already stored by then, as when another writer
  // saved first; otherwise the failure propagates.
  auto text = store.load();
  if (!text) {
    Bytes fresh(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    sodium().randomBytes(fresh.data(), fresh.size());
    try {
      store.save(keyToText(fresh));
    } catch (const std::exception&) {
      if (!store.load()) throw;
    }
    // Reading back instead of using `fresh` makes every racing writer seal under the one key that
    // actually got stored.
    text = store.load();
  }
  // A stored text that is missing or not valid hex is reported as kKeyMissing.
  auto key = text ? keyFromText(*text) : std::nullopt;
  if (!key) throw std::runtime_error(kKeyMissing);
  return *key;
}

// Output layout is nonce, then ciphertext with its MAC; each call draws a fresh random nonce. For
// a 10-byte secret: 24 + 10 + 16 = 50 bytes, ENCODED_LEN reserves 68 characters, and the trim
// leaves 67 base64 characters after the tag.
std::string seal(std::string_view plain, const Bytes& key, std::string_view tag) {
  Bytes out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plain.size() +
            crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned char* nonce = out.data();
  sodium().randomBytes(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  unsigned long long written = 0;
  sodium().seal(out.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
                reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                kAssociatedData.size(), nullptr, nonce, key.data());
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(out.size(), variant), '\0');
  sodium().toBase64(text.data(), text.size(), out.data(), out.size(), variant);
  // ENCODED_LEN counts the terminating NUL, so the text is cut at the first NUL the encoder wrote.
  text.resize(text.find('\0'));
  return std::string(tag) + text;
}

std::string open(std::string_view body, const Bytes& key) {
  // An empty body would hand libsodium a null buffer, which it declares it never receives.
  if (body.empty()) throw std::runtime_error(kUnreadable);
  // Decoded base64 is never longer than its text, so body.size() bytes are always enough room.
  Bytes raw(body.size());
  size_t length = 0;
  // Anything shorter than nonce plus MAC (24 + 16 = 40 bytes) is refused here, which keeps the
  // subtractions below from wrapping around.
  if (sodium().fromBase64(raw.data(), raw.size(), body.data(), body.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      length <
          crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES)
    throw std::runtime_error(kUnreadable);
  const unsigned char* nonce = raw.data();
  const unsigned char* cipher = raw.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  size_t cipherLength = length - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string plain(cipherLength - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long plainLength = 0;
  // Authentication fails for a wrong key, any changed byte or different associated data; all of
  // these become kUnreadable.
  if (sodium().open(reinterpret_cast<unsigned char*>(plain.data()), &plainLength, nullptr, cipher,
                    cipherLength, reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                    kAssociatedData.size(), nonce, key.data()) != 0)
    throw std::runtime_error(kUnreadable);
  plain.resize(plainLength);
  return plain;
}

}  // namespace

// Stores are factories, so each protect or unprotect call opens the store anew and resolves the
// key file path at that call.
KeyStores systemKeyStores() {
  return {platform::secretServiceKeyStore,
          [] { return platform::keyFileStore(platform::defaultKeyFile()); }};
}

// Any std::exception from the Secret Service attempt, including failing to open the store, falls
// through to the key file.
std::string protectSecret(std::string_view plain, const KeyStores& stores) {
  initialiseSodium();
  try {
    auto store = stores.secretService();
    return seal(plain, loadOrCreateKey(*store), kSecretServiceTag);
  } catch (const std::exception&) {
    // No Secret Service answers (or it refuses): the owner-only key file stands in.
  }
  try {
    auto store = stores.keyFile();
    return seal(plain, loadOrCreateKey(*store), kKeyFileTag);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string("Не удалось защитить данные: ") + error.what());
  }
}

// Unknown tag gives kUnreadable; a store that throws while opening or loading, or holds no valid
// key, gives kKeyMissing.
std::string unprotectSecret(std::string_view sealed, const KeyStores& stores) {
  initialiseSodium();
  bool secretService = sealed.starts_with(kSecretServiceTag);
  if (!secretService && !sealed.starts_with(kKeyFileTag)) throw std::runtime_error(kUnreadable);
  std::optional<std::string> text;
  try {
    auto store = secretService ? stores.secretService() : stores.keyFile();
    text = store->load();
  } catch (const std::exception&) {
    throw std::runtime_error(kKeyMissing);
  }
  auto key = text ? keyFromText(*text) : std::nullopt;
  if (!key) throw std::runtime_error(kKeyMissing);
  // Both tags are three characters long, so one length strips either of them.
  return open(sealed.substr(kSecretServiceTag.size()), *key);
}

// Each lambda keeps its own copy of the stores; a missing or non-string `data` throws from the
// Json accessors.
void bindSecretCommands(CommandTable& table, KeyStores stores) {
  table.bind("protect_secret", [stores](const Json& args) -> Json {
    return protectSecret(args.at("data").get<std::string>(), stores);
  });
  table.bind("unprotect_secret", [stores](const Json& args) -> Json {
    return unprotectSecret(args.at("data").get<std::string>(), stores);
  });
}

}  // namespace kivo::system
