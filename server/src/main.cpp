// kivo-sync-server: serve (the default), or administer accounts.
#include <iostream>
#include <string>
#include <vector>

#include "accounts.h"
#include "config.h"
#include "http_api.h"
#include "os.h"

namespace {

using namespace kivo::sync;

// Printed to standard output for --help (exit 0), and to standard error after a ConfigError or for
// an unknown command (exit 2).
constexpr const char* kUsage = R"(usage:
  kivo-sync-server [serve] [--config FILE] [--listen HOST:PORT] [--database PATH|postgresql://...]
                   [--tls-cert FILE --tls-key FILE] [--allow-origin ORIGIN]... [--max-payload BYTES]
                   [--threads N] [--max-connections N] [--idle-timeout SECONDS]
  kivo-sync-server account add [--out PAIRING_FILE] [--config FILE] [--database ...]
  kivo-sync-server account list [--config FILE] [--database ...]
  kivo-sync-server account revoke ACCOUNT_ID [--config FILE] [--database ...]
)";

// The account commands use a single database connection.
std::unique_ptr<Store> open_admin_store(const ServerConfig& config) {
  return open_store({config.database, 1});
}

// The pairing file is written first (it must not exist yet), so an account never exists
// without the only copy of its token and key.
int add_account(const CommandLine& line) {
  // Without --out, the pairing file is named after the new account id and created in the current
  // directory. Only the token's hash goes into the store.
  const PairingCredentials credentials = new_credentials();
  const std::string path = line.pairing_out.empty()
                               ? "kivo-pairing-" + credentials.account_id + ".json"
                               : line.pairing_out;
  write_private_file(path, pairing_file_text(credentials));
  try {
    open_admin_store(line.config)
        ->add_account(credentials.account_id, token_hash(credentials.token));
  } catch (...) {
    // If the store refuses the account, the file is removed and the error is passed on to main, so
    // no pairing file names an account that does not exist.
    remove_file(path);
    throw;
  }
  std::cout << "account " << credentials.account_id << " added; pairing file " << path << "\n";
  return 0;
}

int list_accounts(const CommandLine& line) {
  // One tab-separated line per account, in the order the store returns them.
  for (const auto& account : open_admin_store(line.config)->list_accounts()) {
    std::cout << account.account_id << "\tcreated " << account.created_at << "\t"
              << (account.revoked_at ? "revoked " + *account.revoked_at : "active") << "\t"
              << account.graphs << " graphs\n";
  }
  return 0;
}

int revoke_account(const CommandLine& line) {
  // Safe to index because run calls this only when the command has exactly three words.
  const std::string& id = line.command[2];
  // False for an unknown id or one that is already revoked; both give exit status 1.
  if (!open_admin_store(line.config)->revoke_account(id)) {
    std::cerr << "kivo-sync-server: no active account " << id << "\n";
    return 1;
  }
  std::cout << "account " << id << " revoked\n";
  return 0;
}

int run(const CommandLine& line) {
  const auto& command = line.command;
  // Only the single word "serve" runs the server; "serve" followed by anything else falls through
  // to the usage text.
  if (command == std::vector<std::string>{"serve"}) {
    EventLog log;
    return run_server(line.config, log);
  }
  if (command.size() == 2 && command[0] == "account" && command[1] == "add") {
    return add_account(line);
  }
  if (command.size() == 2 && command[0] == "account" && command[1] == "list") {
    return list_accounts(line);
  }
  if (command.size() == 3 && command[0] == "account" && command[1] == "revoke") {
    return revoke_account(line);
  }
  std::cerr << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the first argument.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << kUsage;
      return 0;
    }
    return run(parse_command_line(args));
  } catch (const ConfigError& error) {
    std::cerr << "kivo-sync-server: " << error.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "kivo-sync-server: " << error.what() << "\n";
    return 1;
  }
}
