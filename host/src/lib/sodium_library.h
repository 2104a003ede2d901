// libsodium, loaded on first use: only sealing a secret and checking an update's signature use it,
// which most sessions never do.
#pragma once

#include <sodium.h>

namespace kivo {

struct SodiumFunctions {
  decltype(&crypto_aead_xchacha20poly1305_ietf_encrypt) seal;
  decltype(&crypto_aead_xchacha20poly1305_ietf_decrypt) open;
  decltype(&crypto_generichash) hash;
  decltype(&crypto_sign_verify_detached) verifySignature;
  decltype(&randombytes_buf) randomBytes;
  decltype(&sodium_base642bin) fromBase64;
  decltype(&sodium_bin2base64) toBase64;
  decltype(&sodium_bin2hex) toHex;
  decltype(&sodium_hex2bin) fromHex;
};

// The library, loaded and initialised on the first call. Throws std::runtime_error naming the
// library when it cannot be loaded or initialised; a later call tries again.
const SodiumFunctions& sodium();

}  // namespace kivo
