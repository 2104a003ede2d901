// Protection of secrets the interface keeps in its web storage (the sync credentials): sealed with
// a per-user key that lives in the Secret Service or, where none runs, in an owner-only key file.
// A sealed value names where its key lives, so it stays readable when a Secret Service appears
// later.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/commands.h"
#include "platform/interface/secret_keys.h"

namespace kivo::system {

struct KeyStores {
  std::function<std::unique_ptr<platform::KeyStore>()> secretService;
  std::function<std::unique_ptr<platform::KeyStore>()> keyFile;
};

// The Secret Service of the session and the key file in the user's configuration folder.
KeyStores systemKeyStores();

// Seals `plain` under the Secret Service key (made on first use), else the key file's.
std::string protectSecret(std::string_view plain, const KeyStores& stores);

// Opens a value sealed by protectSecret. Throws with a fixed message when the value is not one,
// its key is gone or it was changed.
std::string unprotectSecret(std::string_view sealed, const KeyStores& stores);

void bindSecretCommands(CommandTable& table, KeyStores stores);

}  // namespace kivo::system
