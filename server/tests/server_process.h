/*
 * Runs the server binary as a child process with standard output and error appended to files in a
 * temporary folder, then reads those files back. run_server_command runs one administration
 * command to its end and returns the exit code and captured text. ServerProcess starts `serve` on
 * port 0 and learns the chosen port by polling its log for a listening event. add_account builds
 * on run_server_command and parses the pairing file that the command writes. The TempFolder must
 * outlive every process and command using it, since its destructor removes their files.
 */
#pragma once
// The real kivo-sync-server as a child process on 127.0.0.1, and a temporary folder for it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Passed to posix_spawn so that children inherit this process's environment.
extern char** environ;

namespace kivo::sync::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-sync-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    // Errors are ignored so that cleanup in a destructor never throws.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Starts argv with standard output and error sent to the given files.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& out,
                   const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Append mode lets stdout and stderr share one file, as ServerProcess does with its log, without
  // overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> raw;
  for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
  raw.push_back(nullptr);
  pid_t pid = 0;
  // raw[0] is used as the program path as given, with no PATH search.
  const int rc = posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

inline int wait_exit(pid_t pid) {
  int status = 0;
  // Retries only when interrupted by a signal.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal maps to 128 plus the signal number, so SIGTERM (15) gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct CommandResult {
  int exit_code;
  std::string out;
  std::string err;
};

// Runs the server binary with arguments to its end (account administration).
inline CommandResult run_server_command(const TempFolder& folder, std::vector<std::string> args) {
  args.insert(args.begin(), KIVO_SYNC_SERVER_BIN);
  // Shared by all calls, so each command gets its own files, such as command-1.out and then
  // command-2.out.
  static int counter = 0;
  const std::string stem = folder.file("command-" + std::to_string(++counter));
  const int code = wait_exit(spawn(args, stem + ".out", stem + ".err"));
  return {code, read_text(stem + ".out"), read_text(stem + ".err")};
}

class ServerProcess {
 public:
  // Starts `kivo-sync-server serve` on 127.0.0.1 with a free port and waits (bounded) until it
  // says it listens.
  ServerProcess(const TempFolder& folder, const std::vector<std::string>& settings)
      : log_path_(folder.file("server-" + std::to_string(++instances_) + ".log")) {
    // Port 0 lets the system pick a free port, and wait_for_port reads it back from the log.
    std::vector<std::string> argv{KIVO_SYNC_SERVER_BIN, "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), settings.begin(), settings.end());
    pid_ = spawn(argv, log_path_, log_path_);
    port_ = wait_for_port();
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() {
    if (pid_ > 0) kill_now();
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string log() const { return read_text(log_path_); }

  // SIGTERM and the exit status.
  int terminate() {
    ::kill(pid_, SIGTERM);
    // Setting pid_ to -1 afterwards keeps the destructor from signalling an already reaped child.
    const int code = wait_exit(pid_);
    pid_ = -1;
    return code;
  }
  void kill_now() {
    ::kill(pid_, SIGKILL);
    wait_exit(pid_);
    pid_ = -1;
  }

 private:
  int wait_for_port() {
    // Captures the digits after "port" on a log line whose event is "listening".
    static const std::regex listening(R"("event":"listening".*"port":(\d+))");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch match;
      const std::string text = log();
      if (std::regex_search(text, match, listening)) return std::stoi(match[1]);
      int status = 0;
      // A child that has already ended is reaped and reported with its log at once, instead of
      // waiting out the 60 seconds.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("the server ended at start: " + text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the server did not start listening: " + log());
  }

  // Shared by all instances, so each server writes its own numbered log.
  static inline int instances_ = 0;
  std::string log_path_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// An account made through `account add`, with its pairing file's values.
struct TestAccount {
  std::string id;
  std::string token;
  std::string pairing_path;
};

inline TestAccount add_account(const TempFolder& folder, const std::string& database) {
  static int counter = 0;
  const std::string path = folder.file("pairing-" + std::to_string(++counter) + ".json");
  const auto result =
      run_server_command(folder, {"account", "add", "--database", database, "--out", path});
  if (result.exit_code != 0) throw std::runtime_error("account add failed: " + result.err);
  const auto pairing = nlohmann::json::parse(read_text(path));
  return {pairing.at("accountId"), pairing.at("token"), path};
}

}  // namespace kivo::sync::testing
