// The protection key on Linux: an item of the Secret Service (libsecret) of the session, or an
// owner-only file in the user's configuration folder where no Secret Service runs.
#include "platform/interface/secret_keys.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "descriptor.h"
#include "platform/interface/desktop.h"
#include "platform/interface/files.h"

namespace kivo::platform {
namespace fs = std::filesystem;
namespace {

// The schema is built once as a function-local static. It has the single string attribute
// "purpose", so the key item is found by that attribute alone.
const SecretSchema* protectionSchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "life.kivo.desktop.CredentialProtection";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

constexpr const char* kPurpose = "sync-credentials";

// Takes ownership of `error` and frees it. A null error gives a generic message.
[[noreturn]] void throwSecretError(GError* error) {
  std::string message = error ? error->message : "Secret Service failed";
  if (error) g_error_free(error);
  throw Failure(message);
}

class SecretServiceStore : public KeyStore {
 public:
  // The lookup returns null with no error when no item matches, and that becomes nullopt. A found
  // value is copied, then freed with secret_password_free.
  std::optional<std::string> load() override {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(protectionSchema(), nullptr, &error, "purpose",
                                               kPurpose, nullptr);
    if (error) throwSecretError(error);
    if (!value) return std::nullopt;
    std::string key(value);
    secret_password_free(value);
    return key;
  }

  void save(const std::string& key) override {
    GError* error = nullptr;
    // Stored in the default collection under purpose=sync-credentials, with a label for the user's
    // keyring tools.
    gboolean stored = secret_password_store_sync(
        protectionSchema(), SECRET_COLLECTION_DEFAULT, "Kivo: protection of the sync credentials",
        key.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    // A store that reports failure without an error still throws, using the generic message.
    if (error || !stored) throwSecretError(error);
  }
};

void throwErrno(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

// The folder exists, is a folder of this user and nobody else may enter it.
void ensurePrivateFolder(const fs::path& folder) {
  // create_directories throws std::filesystem::filesystem_error when the parents cannot be made.
  fs::create_directories(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno, folder.string());
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) throwErrno(errno, folder.string());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    throw Failure(folder.string() + ": not a private folder of this user");
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    throwErrno(errno, folder.string());
}

class KeyFileStore : public KeyStore {
 public:
  explicit KeyFileStore(fs::path file) : file_(std::move(file)) {}

  std::optional<std::string> load() override {
    // O_NOFOLLOW refuses a link at the key path. A missing file means no key has been saved yet.
    Descriptor fd(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
      if (errno == ENOENT) return std::nullopt;
      throwErrno(errno, file_.string());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throwErrno(errno, file_.string());
    // The checks run on the open descriptor, so the file that passes them is the same file that is
    // read.
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
      throw Failure(file_.string() + ": not an owner-only file of this user");
    // A single read of at most 256 bytes; longer content is cut at 256.
    std::string text(256, '\0');
    ssize_t count = ::read(fd.get(), text.data(), text.size());
    if (count < 0) throwErrno(errno, file_.string());
    text.resize(static_cast<size_t>(count));
    return text;
  }

  // Written once through a new file: a key that exists is never replaced.
  void save(const std::string& key) override {
    // The folder is made private first. O_EXCL then makes an existing key file fail with EEXIST
    // instead of being overwritten.
    ensurePrivateFolder(file_.parent_path());
    Descriptor fd(
        ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) throwErrno(errno, file_.string());
    if (::write(fd.get(), key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
        ::fsync(fd.get()) != 0) {
      // errno is saved before unlink, which may change it, so the thrown error reports the failed
      // write or fsync.
      int code = errno;
      ::unlink(file_.c_str());
      throwErrno(code, file_.string());
    }
  }

 private:
  fs::path file_;
};

}  // namespace

std::unique_ptr<KeyStore> secretServiceKeyStore() { return std::make_unique<SecretServiceStore>(); }

std::unique_ptr<KeyStore> keyFileStore(const fs::path& file) {
  return std::make_unique<KeyFileStore>(file);
}

// The key file's path in the user's configuration folder.
fs::path defaultKeyFile() { return userConfigFolder() / "life.kivo.desktop" / "credentials.key"; }

}  // namespace kivo::platform
