// Account administration, pairing files and start-up settings, on the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "deployment.h"

namespace kivo::sync::testing {
namespace {

using Json = nlohmann::ordered_json;

TEST(AccountAdmin, PairingFileHasTheCredentialFormAndOnlyTheTokenHashIsStored) {
  TempFolder folder;
  const std::string db = folder.file("sync.db");
  const TestAccount account = add_account(folder, db);

  struct stat info {};
  ASSERT_EQ(stat(account.pairing_path.c_str(), &info), 0);
  // Only the owner may read or write the pairing file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const Json pairing = Json::parse(read_text(account.pairing_path));
  std::vector<std::string> keys;
  for (const auto& item : pairing.items()) keys.push_back(item.key());
  // ordered_json keeps the keys in file order, so this also checks their order.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "accountId", "token", "encryptionKey"}));
  EXPECT_EQ(pairing["version"], 1);
  // A version-4 UUID: the 13th hex digit is 4 and the 17th is 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(pairing["accountId"].get<std::string>(), uuid));
  const std::regex hex64("[0-9a-f]{64}");
  const std::string token = pairing["token"], key = pairing["encryptionKey"];
  EXPECT_TRUE(std::regex_match(token, hex64));
  EXPECT_TRUE(std::regex_match(key, hex64));
  EXPECT_NE(token, key);

  // Neither the token (as text or bytes) nor the key reaches the database files.
  std::string stored;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    // The prefix also matches SQLite's side files, such as the WAL, which can hold rows that have
    // not been checkpointed yet.
    if (entry.path().filename().string().rfind("sync.db", 0) == 0)
      stored += read_text(entry.path());
  }
  // Shows that the scan does see stored data, so the absence checks below mean something.
  ASSERT_NE(stored.find(account.id), std::string::npos);
  std::string token_bytes;
  // Turns the hex token into raw bytes, for example "ff00" into 0xFF 0x00.
  for (std::size_t i = 0; i < token.size(); i += 2) {
    token_bytes.push_back(static_cast<char>(std::stoi(token.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(stored.find(token), std::string::npos);
  EXPECT_EQ(stored.find(token_bytes), std::string::npos);
  EXPECT_EQ(stored.find(key), std::string::npos);
}

TEST(AccountAdmin, ListRevokeAndRefusals) {
  TempFolder folder;
  const std::string db = folder.file("sync.db");
  const TestAccount first = add_account(folder, db);
  const TestAccount second = add_account(folder, db);
  EXPECT_EQ(run_server_command(folder, {"account", "revoke", first.id, "--database", db}).exit_code,
            0);

  const auto list = run_server_command(folder, {"account", "list", "--database", db});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  std::istringstream lines(list.out);
  std::string line1, line2, extra;
  std::getline(lines, line1);
  std::getline(lines, line2);
  EXPECT_FALSE(std::getline(lines, extra));
  // The list orders by creation time and then id, and both accounts may share a millisecond, so
  // each line is found by its id prefix.
  const bool first_listed_first = line1.rfind(first.id, 0) == 0;
  const std::string& first_line = first_listed_first ? line1 : line2;
  const std::string& second_line = first_listed_first ? line2 : line1;
  EXPECT_NE(first_line.find("\trevoked "), std::string::npos) << list.out;
  EXPECT_EQ(second_line.rfind(second.id, 0), 0u) << list.out;
  EXPECT_NE(second_line.find("\tactive\t"), std::string::npos) << list.out;

  const auto again = run_server_command(folder, {"account", "revoke", first.id, "--database", db});
  // Exit code 1 means a refusal at run time; bad settings give 2, as the next test checks.
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("no active account"), std::string::npos);

  // An existing pairing file is never replaced, and no account is made then.
  const auto clash = run_server_command(
      folder, {"account", "add", "--database", db, "--out", second.pairing_path});
  EXPECT_EQ(clash.exit_code, 1);
  EXPECT_NE(clash.err.find("cannot create"), std::string::npos) << clash.err;
  const auto after = run_server_command(folder, {"account", "list", "--database", db});
  // Still two lines, meaning no third account was added.
  EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 2) << after.out;
}

TEST(ServerSettings, RefusesUnsafeOrUnknownSettingsWithAClearMessage) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"--listen", "0.0.0.0:8787"}, "plain HTTP is only served on loopback"},
      {{"--tls-cert", "cert.pem"}, "tls-cert and tls-key go together"},
      {{"--colour", "blue"}, "unknown setting \"colour\""},
      {{"--max-payload", "ten"}, "max-payload: expected a whole number"},
      {{"--allow-origin", "https://a.example/path"}, "allow-origin: expected an origin"},
      {{"--config", folder.file("missing.conf")}, "cannot read the config file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"serve", "--database", folder.file("sync.db")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = run_server_command(folder, args);
    // Every bad setting must stop start-up with exit code 2 and print its specific message.
    EXPECT_EQ(result.exit_code, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST(ServerSettings, ReadsTheConfigFileAndFlagsWin) {
  TempFolder folder;
  const std::string db = folder.file("sync.db");
  std::ofstream(folder.file("server.conf"))
      << "# kivo-sync-server\nlisten = 127.0.0.1:1\ndatabase = " << db
      << "\nmax-payload = 2048\nallow-origin = https://web.example\n";
  const TestAccount account = add_account(folder, db);
  ServerProcess server(folder, {"--config", folder.file("server.conf")});
  httplib::Client client("127.0.0.1", server.port());
  auto headers = bearer(account.token);
  headers.emplace("Origin", "https://web.example");
  // A tiny ciphertext stays under the config file's max-payload of 2048.
  const auto small =
      client.Put("/v1/graphs/g", headers, snapshot_body(0, "eA"), "application/json");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200);
  // The allowed origin from the config file is echoed back.
  EXPECT_EQ(small->get_header_value("Access-Control-Allow-Origin"), "https://web.example");
  const auto large = client.Put("/v1/graphs/g", headers, snapshot_body(1, std::string(3000, 'A')),
                                "application/json");
  ASSERT_TRUE(large);
  // 3000 bytes of ciphertext go over 2048, so the body is refused as too large.
  EXPECT_EQ(large->status, 413);
}

TEST(ServerSettings, ServesHttpsBeyondLoopbackWithACertificate) {
  TempFolder folder;
  const std::string cert = folder.file("cert.pem"), key = folder.file("key.pem");
  const std::string make_certificate =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -keyout " +
      key + " -out " + cert + " 2>/dev/null";
  ASSERT_EQ(std::system(make_certificate.c_str()), 0);
  const std::string db = folder.file("sync.db");
  const TestAccount account = add_account(folder, db);
  ServerProcess server(
      folder, {"--database", db, "--listen", "0.0.0.0:0", "--tls-cert", cert, "--tls-key", key});

  httplib::SSLClient tls("127.0.0.1", server.port());
  // Verification is off because the certificate is self-signed.
  tls.enable_server_certificate_verification(false);
  const auto written =
      tls.Put("/v1/graphs/g", bearer(account.token), snapshot_body(0, "eA"), "application/json");
  ASSERT_TRUE(written) << httplib::to_string(written.error());
  EXPECT_EQ(written->status, 200);
  const auto read = tls.Get("/v1/graphs/g", bearer(account.token));
  ASSERT_TRUE(read);
  // The first write gave base 0, so the stored revision is 1.
  EXPECT_EQ(nlohmann::json::parse(read->body).at("revision"), 1);

  // No plain HTTP on the TLS port.
  httplib::Client plain("127.0.0.1", server.port());
  // A read timeout of 10 seconds, so a plain request to the TLS port cannot leave the test waiting
  // forever.
  plain.set_read_timeout(10);
  const auto refused = plain.Get("/health");
  // Either no answer at all or a non-200 status counts as the plain request being refused.
  EXPECT_TRUE(!refused || refused->status != 200);
}

}  // namespace
}  // namespace kivo::sync::testing
