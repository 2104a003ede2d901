// Where the per-user key that protects stored secrets lives: the desktop's Secret Service, or,
// where none runs, an owner-only file outside the data folder. Each backend implements these.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kivo::platform {

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The stored key text, or nothing when none was stored yet. Throws Failure when the store
  // cannot be read.
  virtual std::optional<std::string> load() = 0;
  // Stores the key text. Throws Failure when the store refuses it.
  virtual void save(const std::string& key) = 0;
};

// The session's Secret Service; calls throw Failure when none answers.
std::unique_ptr<KeyStore> secretServiceKeyStore();

// A file readable by its owner only, in a folder of its own that only the owner may enter.
std::unique_ptr<KeyStore> keyFileStore(const std::filesystem::path& file);

// The default place of that file: the user's configuration folder, never the data folder.
std::filesystem::path defaultKeyFile();

}  // namespace kivo::platform
