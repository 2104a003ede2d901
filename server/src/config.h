#pragma once
// Settings of kivo-sync-server, from a config file of "key = value" lines and from flags of
// the same names ("--key value" or "--key=value"); flags win over the file.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace kivo::sync {

inline constexpr const char* kDesktopOrigin = "kivo://app";

struct ServerConfig {
  std::string listen_host = "127.0.0.1";
  int port = 8787;
  std::string tls_cert;
  std::string tls_key;
  std::string database = "kivo-sync.db";
  std::vector<std::string> allowed_origins{kDesktopOrigin};
  std::size_t max_payload = 100u * 1024u * 1024u;
  int threads = 8;
  int max_connections = 1000;
  int idle_timeout = 30;  // seconds without a byte before a connection is closed
};

class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command and its own arguments, after the settings were taken out.
struct CommandLine {
  ServerConfig config;
  std::vector<std::string> command;  // e.g. {"serve"}, {"account", "revoke", ID}
  std::string pairing_out;           // account add --out FILE
};

CommandLine parse_command_line(const std::vector<std::string>& args);
void apply_setting(ServerConfig& config, const std::string& key, const std::string& value);
void apply_config_text(ServerConfig& config, const std::string& text);
bool is_loopback_host(const std::string& host);
// Plain HTTP only on loopback; TLS needs both files.
void check_listen_rules(const ServerConfig& config);

}  // namespace kivo::sync
