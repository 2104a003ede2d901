// Protection of stored secrets: sealing and opening under the Secret Service key or the key file,
// with a stand-in for the Secret Service and the real owner-only key file on a temporary home.
#include "system/secret_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/interface/files.h"
#include "temp_home.h"

namespace kivo::system {
namespace {

// A Secret Service that holds one value, or answers nothing at all when it is "not running".
struct FakeService {
  bool running = true;
  std::optional<std::string> value;
};

class FakeServiceStore : public platform::KeyStore {
 public:
  explicit FakeServiceStore(FakeService& service) : service_(service) {}
  std::optional<std::string> load() override {
    if (!service_.running) throw platform::Failure("The name is not activatable");
    return service_.value;
  }
  void save(const std::string& key) override {
    if (!service_.running) throw platform::Failure("The name is not activatable");
    service_.value = key;
  }

 private:
  FakeService& service_;
};

class SecretProtectionTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  FakeService service;
  KeyStores stores{[this] { return std::make_unique<FakeServiceStore>(service); },
                   [] { return platform::keyFileStore(platform::defaultKeyFile()); }};
};

const std::string kCredentials = R"({"version":1,"accountId":"a","token":"t","encryptionKey":"k"})";

TEST_F(SecretProtectionTest, SealsUnderTheSecretServiceKeyAndOpensAgain) {
  std::string sealed = protectSecret(kCredentials, stores);
  EXPECT_TRUE(sealed.starts_with("s1."));
  EXPECT_EQ(sealed.find("token"), std::string::npos);
  ASSERT_TRUE(service.value.has_value());
  EXPECT_EQ(service.value->size(), 64u);
  EXPECT_NE(protectSecret(kCredentials, stores), sealed);  // a fresh nonce each time
  EXPECT_EQ(unprotectSecret(sealed, stores), kCredentials);
  EXPECT_FALSE(std::filesystem::exists(platform::defaultKeyFile()));
}

TEST_F(SecretProtectionTest, WithoutSecretServiceAnOwnerOnlyKeyFileOutsideTheDataFolder) {
  service.running = false;
  std::string sealed = protectSecret(kCredentials, stores);
  EXPECT_TRUE(sealed.starts_with("f1."));
  auto file = platform::defaultKeyFile();
  EXPECT_EQ(file, home.config() / "life.kivo.desktop" / "credentials.key");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A Secret Service that appears later does not strand what the key file sealed.
  service.running = true;
  EXPECT_EQ(unprotectSecret(sealed, stores), kCredentials);
}

TEST_F(SecretProtectionTest, RefusesChangedForeignAndOrphanedValues) {
  std::string sealed = protectSecret(kCredentials, stores);
  std::string changed = sealed;
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'A' ? 'B' : 'A';
  const std::string unreadable = "Защищённые данные не читаются";
  for (const std::string& value :
       {changed, kCredentials, std::string("s1."), std::string("x1.abc")}) {
    try {
      unprotectSecret(value, stores);
      ADD_FAILURE() << value;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), unreadable) << value;
    }
  }
  service.value = std::string(64, '0');  // the keyring lost or replaced the key
  EXPECT_THROW(unprotectSecret(sealed, stores), std::runtime_error);
  service.running = false;
  try {
    unprotectSecret(sealed, stores);
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Ключ защиты данных недоступен");
  }
}

TEST_F(SecretProtectionTest, AKeyFileOthersCanReadIsRefused) {
  service.running = false;
  protectSecret(kCredentials, stores);
  ASSERT_EQ(::chmod(platform::defaultKeyFile().c_str(), 0644), 0);
  EXPECT_THROW(protectSecret(kCredentials, stores), std::runtime_error);
}

}  // namespace
}  // namespace kivo::system
