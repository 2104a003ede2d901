/*
 * Builds a ServerConfig from config-file text and command-line arguments, then checks the listen
 * rules. parse_command_line separates flags from command words, applies the config file through
 * apply_config_text and then every other flag through apply_setting, so flags override the file.
 * Each key has its own validator that throws ConfigError, and apply_config_text prefixes those
 * errors with the line number. check_listen_rules runs separately on a finished config.
 */
#include "config.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace kivo::sync {
namespace {

std::string trim(const std::string& text) {
  // Carriage returns are stripped too, so files with CRLF line ends parse the same.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

long long parse_number(const std::string& key, const std::string& value, long long min,
                       long long max) {
  long long number = 0;
  // The whole value must be consumed and in range: "80" passes for a port, while "80x", " 80" and
  // "+80" all throw.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size() || number < min || number > max) {
    throw ConfigError(key + ": expected a whole number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", got \"" + value + "\"");
  }
  return number;
}

void apply_listen(ServerConfig& config, const std::string& value) {
  // The last colon splits host from port, so "[::1]:8787" gives port 8787. A colon at position 0
  // means an empty host and is refused.
  const auto colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw ConfigError("listen: expected HOST:PORT, got \"" + value + "\"");
  }
  std::string host = value.substr(0, colon);
  // Brackets around an IPv6 host are dropped, so "[::1]" is stored as "::1" and matches in
  // is_loopback_host.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  config.listen_host = host;
  config.port = static_cast<int>(parse_number("listen", value.substr(colon + 1), 0, 65535));
}

void apply_origin(ServerConfig& config, const std::string& value) {
  const auto scheme_end = value.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0 || value.back() == '/' ||
      value.find('/', scheme_end + 3) != std::string::npos) {
    throw ConfigError("allow-origin: expected an origin like https://journal.example.org, got \"" +
                      value + "\"");
  }
  // Appends to the list, which already holds kDesktopOrigin by default.
  config.allowed_origins.push_back(value);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read the config file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void apply_setting(ServerConfig& config, const std::string& key, const std::string& value) {
  if (key == "listen") {
    apply_listen(config, value);
  } else if (key == "tls-cert") {
    config.tls_cert = value;
  } else if (key == "tls-key") {
    config.tls_key = value;
  } else if (key == "database") {
    if (value.empty()) throw ConfigError("database: empty");
    config.database = value;
  } else if (key == "allow-origin") {
    apply_origin(config, value);
  } else if (key == "max-payload") {
    config.max_payload = static_cast<std::size_t>(parse_number(key, value, 1024, 1LL << 32));
  } else if (key == "threads") {
    config.threads = static_cast<int>(parse_number(key, value, 1, 256));
  } else if (key == "max-connections") {
    config.max_connections = static_cast<int>(parse_number(key, value, 16, 100000));
  } else if (key == "idle-timeout") {
    config.idle_timeout = static_cast<int>(parse_number(key, value, 1, 3600));
  } else {
    throw ConfigError("unknown setting \"" + key + "\"");
  }
}

void apply_config_text(ServerConfig& config, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  // number counts every line, blank and comment lines included, so messages match the file's own
  // line numbers.
  while (std::getline(lines, line)) {
    ++number;
    line = trim(line);
    // Only a line whose first non-blank character is '#' is a comment; a '#' later in a value is
    // kept.
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first '=', so a value may itself contain '='.
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      throw ConfigError("config line " + std::to_string(number) + ": expected key = value");
    }
    try {
      apply_setting(config, trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
    } catch (const ConfigError& error) {
      throw ConfigError("config line " + std::to_string(number) + ": " + error.what());
    }
  }
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::vector<std::pair<std::string, std::string>> flags;
  std::string config_file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Any argument not starting with "--" is a command word, and command words keep their order.
    if (arg.rfind("--", 0) != 0) {
      line.command.push_back(arg);
      continue;
    }
    std::string key = arg.substr(2);
    std::string value;
    if (const auto equals = key.find('='); equals != std::string::npos) {
      value = key.substr(equals + 1);
      key = key.substr(0, equals);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it begins with "--".
      value = args[++i];
    } else {
      throw ConfigError("--" + key + " needs a value");
    }
    if (key == "config") {
      config_file = value;
    } else if (key == "out") {
      line.pairing_out = value;
    } else {
      flags.emplace_back(key, value);
    }
  }
  // The file is applied before the collected flags wherever --config appeared, which is how flags
  // win. When --config is given several times, only the last one is read.
  if (!config_file.empty()) apply_config_text(line.config, read_file(config_file));
  for (const auto& [key, value] : flags) apply_setting(line.config, key, value);
  // With no command words the command is serve.
  if (line.command.empty()) line.command.push_back("serve");
  return line;
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

void check_listen_rules(const ServerConfig& config) {
  if (config.tls_cert.empty() != config.tls_key.empty()) {
    throw ConfigError("tls-cert and tls-key go together");
  }
  if (config.tls_cert.empty() && !is_loopback_host(config.listen_host)) {
    throw ConfigError(
        "plain HTTP is only served on loopback (127.0.0.1, ::1); give tls-cert "
        "and tls-key to listen on " +
        config.listen_host);
  }
}

}  // namespace kivo::sync
