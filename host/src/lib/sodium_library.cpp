/*
 * Loads libsodium once through the platform's shared-library loader, runs sodium_init, and
 * resolves each function the host uses into a SodiumFunctions table. Both the library and the
 * table are function-local statics, so the library stays loaded for the life of the process.
 */
#include "lib/sodium_library.h"

#include <stdexcept>

#include "platform/interface/shared_library.h"

namespace kivo {
namespace {

// The braced list fills SodiumFunctions in field order, so any entry added here must match the
// struct's order. A negative sodium_init result throws; 0 or 1 (already initialised) lets the
// lookups go on.
SodiumFunctions initialised(const platform::SharedLibrary& library) {
  auto init = library.function<decltype(&sodium_init)>("sodium_init");
  if (init() < 0) throw std::runtime_error(library.fileName() + " could not be initialised");
  return {
      library.function<decltype(&crypto_aead_xchacha20poly1305_ietf_encrypt)>(
          "crypto_aead_xchacha20poly1305_ietf_encrypt"),
      library.function<decltype(&crypto_aead_xchacha20poly1305_ietf_decrypt)>(
          "crypto_aead_xchacha20poly1305_ietf_decrypt"),
      library.function<decltype(&crypto_generichash)>("crypto_generichash"),
      library.function<decltype(&crypto_sign_verify_detached)>("crypto_sign_verify_detached"),
      library.function<decltype(&randombytes_buf)>("randombytes_buf"),
      library.function<decltype(&sodium_base642bin)>("sodium_base642bin"),
      library.function<decltype(&sodium_bin2base64)>("sodium_bin2base64"),
      library.function<decltype(&sodium_bin2hex)>("sodium_bin2hex"),
      library.function<decltype(&sodium_hex2bin)>("sodium_hex2bin"),
  };
}

}  // namespace

const SodiumFunctions& sodium() {
  static const platform::SharedLibrary library("sodium", 23);
  // If loading or initialising throws, the static stays uninitialised, so the next call tries the
  // whole load again.
  static const SodiumFunctions functions = initialised(library);
  return functions;
}

}  // namespace kivo
