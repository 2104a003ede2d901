// Load on kivo-sync-server: N clients on 127.0.0.1, each writing 50 KB snapshots to its own
// graph, for a fixed time; first one instance on SQLite, then two instances sharing one
// PostgreSQL. Prints writes per second beside the raw fsync rate of the same disk for 50 KB
// appends, write latency p50/p99, the server's CPU time per write, and idle and loaded resident
// memory.
//   build/server/kivo-sync-bench [--clients N] [--seconds S] [--sqlite-only]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>

#include "deployment.h"
#include "os.h"

namespace {

using namespace kivo::sync::testing;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// 50 × 1024 = 51200 bytes, used both for each client's snapshot text and for the larger fsync
// probe block.
constexpr std::size_t kSnapshotBytes = 50 * 1024;

// Defaults used when parse sees no flags: 16 clients for 10 seconds, with the PostgreSQL run
// included.
struct Options {
  int clients = 16;
  double seconds = 10;
  bool postgresql = true;
};

struct Figures {
  double writes_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long idle_rss_kib = 0;
  long loaded_rss_kib = 0;
  double server_cpu_ms_per_write = 0;
  int failures = 0;
};

// Reads the VmRSS line of /proc/PID/status; stol skips the spaces after the 6-character label and
// stops at " kB". Returns 0 when the file or the line is missing.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// User and system CPU time of a process so far.
double cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name in parentheses may contain spaces, so parsing starts two characters after the
  // last ")", which puts the stream at field 3 (the state); fields 14 and 15 are user and system
  // time in clock ticks. With 100 ticks per second, 250 ticks give 2500 ms.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sums over all instances, so with several servers the CPU per write covers the whole deployment.
double total_cpu_ms(Deployment& deployment) {
  double total = 0;
  for (std::size_t i = 0; i < deployment.instances(); ++i)
    total += cpu_ms(deployment.server(i).pid());
  return total;
}

// Appends a block and fsyncs, as a write-ahead log does, for the given time.
double fsync_rate(const std::string& folder, double seconds, std::size_t block_bytes) {
  const std::string path = folder + "/fsync-probe";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const std::string block(block_bytes, 'x');
  int count = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
        ::fsync(fd) != 0) {
      throw std::runtime_error("fsync probe failed");
    }
    ++count;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  ::unlink(path.c_str());
  // Divides by the measured elapsed time, which runs slightly past the deadline because the last
  // round finishes first.
  return count / elapsed;
}

// Fills 51200 bytes from a 64-character alphabet at index (i * 31 + client) % 64, so each client
// sends a body shifted from the others, deterministic across runs.
std::string snapshot_text(int client) {
  std::string text(kSnapshotBytes, 'A');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"[(i * 31 + client) % 64];
  }
  return text;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank with rounding: with 200 samples, p = 0.99 gives 0.99 × 199 + 0.5 = 197.51, index
  // 197; p = 0.5 gives index 100. p must lie in [0, 1] to stay in range.
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// The largest resident memory of the deployment's instances.
long instance_rss(Deployment& deployment) {
  long largest = 0;
  for (std::size_t i = 0; i < deployment.instances(); ++i) {
    largest = std::max(largest, resident_kib(deployment.server(i).pid()));
  }
  return largest;
}

// Creates one account per client, records idle memory, then runs one thread per client putting
// snapshots in a loop while the main thread samples peak memory every 100 ms until the time is up.
Figures run_load(Deployment& deployment, const Options& options) {
  std::vector<TestAccount> accounts;
  for (int c = 0; c < options.clients; ++c) accounts.push_back(deployment.add_account());
  // Idle memory is taken half a second after the accounts are added and before any load starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures figures;
  figures.idle_rss_kib = instance_rss(deployment);

  std::atomic<bool> running = true;
  std::atomic<int> failures = 0;
  // Each thread appends only to its own vector, so the samples need no lock; they are merged after
  // join.
  std::vector<std::vector<double>> latencies(options.clients);
  std::vector<std::thread> clients;
  const double cpu_before = total_cpu_ms(deployment);
  const auto start = Clock::now();
  for (int c = 0; c < options.clients; ++c) {
    // c is captured by value because the loop variable changes while the threads still run.
    clients.emplace_back([&, c] {
      auto client = deployment.client(c);
      client.set_keep_alive(true);
      const auto headers = bearer(accounts[c].token);
      const std::string body_text = snapshot_text(c);
      std::int64_t revision = 0;
      while (running) {
        const auto sent = Clock::now();
        const auto put = client.Put("/v1/graphs/bench", headers, snapshot_body(revision, body_text),
                                    "application/json");
        // A failed or non-200 put is counted and retried at once with the same revision, and
        // records no latency.
        if (!put || put->status != 200) {
          ++failures;
          continue;
        }
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        const auto confirmed = Json::parse(put->body).at("revision").get<std::int64_t>();
        // The server must confirm exactly the next revision; a mismatch is counted as a failure
        // but the confirmed value is still adopted so later puts stay in step.
        if (confirmed != revision + 1) ++failures;
        revision = confirmed;
      }
    });
  }
  while (Clock::now() - start < std::chrono::duration<double>(options.seconds)) {
    figures.loaded_rss_kib = std::max(figures.loaded_rss_kib, instance_rss(deployment));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  running = false;
  for (auto& client : clients) client.join();
  // Measured after join, so the last in-flight requests count toward the elapsed time.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  for (int c = 0; c < options.clients; ++c) {
    all.insert(all.end(), latencies[c].begin(), latencies[c].end());
  }
  // Only successful puts count as writes; failed requests lower the rate instead of raising it.
  figures.writes_per_second = static_cast<double>(all.size()) / elapsed;
  figures.p50_ms = percentile(all, 0.50);
  figures.p99_ms = percentile(all, 0.99);
  figures.failures = failures;
  // With no successful write the CPU figure stays 0 instead of dividing by zero.
  if (!all.empty()) {
    figures.server_cpu_ms_per_write =
        (total_cpu_ms(deployment) - cpu_before) / static_cast<double>(all.size());
  }
  return figures;
}

// Unknown flags, or a flag missing its value, throw the usage text, which main prints with exit
// status 1. Values are clamped, so "--clients 0" or a non-number gives 1.
Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--clients" && i + 1 < argc) {
      options.clients = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (arg == "--sqlite-only") {
      options.postgresql = false;
    } else {
      throw std::runtime_error(
          "usage: kivo-sync-bench [--clients N] [--seconds S] [--sqlite-only]");
    }
  }
  return options;
}

// A 32-character left-aligned label column, then one right-aligned 26-character column per
// deployment.
void print_row(const char* name, const std::vector<std::string>& cells) {
  std::printf("%-32s", name);
  for (const auto& cell : cells) std::printf("%26s", cell.c_str());
  std::printf("\n");
}

// Formats with the given number of decimals; fixed(12.345, 2) gives "12.35".
std::string fixed(double value, int digits = 1) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = parse(argc, argv);
  // The load generator shares the cores with the server: keep its own allocation churn low.
  kivo::sync::keep_freed_memory_for_reuse();
  // The server gets four threads more than there are clients, and a payload limit of 1 << 20 =
  // 1048576 bytes, well above one 51200-byte snapshot in its JSON body.
  const std::vector<std::string> settings{"--threads", std::to_string(options.clients + 4),
                                          "--max-payload", std::to_string(1 << 20)};
  std::vector<std::string> names;
  std::vector<Figures> results;
  double fsyncs = 0;
  double snapshot_fsyncs = 0;
  {
    // Scoped so the SQLite deployment is torn down before the PostgreSQL one starts.
    Deployment sqlite(Backend::sqlite, settings);
    // The probe runs in the deployment's own folder so the fsync rates describe the disk the
    // server writes to; 4096-byte and 51200-byte appends for 3 seconds each.
    fsyncs = fsync_rate(sqlite.folder().path().string(), 3, 4096);
    snapshot_fsyncs = fsync_rate(sqlite.folder().path().string(), 3, kSnapshotBytes);
    results.push_back(run_load(sqlite, options));
    names.push_back("SQLite, 1 instance");
  }
  if (options.postgresql) {
    TempFolder state;
    const std::string state_file = state.file("cluster");
    const std::string script = std::string(KIVO_SOURCE_DIR) + "/server/tests/pg-cluster.sh";
    // The cluster is started through the source tree's script, and a non-zero exit aborts the
    // benchmark.
    if (std::system((script + " start " + state_file).c_str()) != 0) {
      throw std::runtime_error("cannot start a PostgreSQL cluster");
    }
    setenv("KIVO_TEST_PG_STATE_OVERRIDE", state_file.c_str(), 1);
    // On any exception the cluster is stopped before rethrowing, so a failed run does not leave it
    // running; on success it is stopped after the run.
    try {
      Deployment postgresql(Backend::postgresql, settings);
      results.push_back(run_load(postgresql, options));
      names.push_back("PostgreSQL, 2 instances");
    } catch (...) {
      std::system((script + " stop " + state_file).c_str());
      throw;
    }
    std::system((script + " stop " + state_file).c_str());
  }

  std::printf(
      "%d clients, %.0f s, %zu-byte snapshots; raw fsync rate of the disk: %.0f/s "
      "appending 4 KiB, %.0f/s appending %zu bytes\n",
      options.clients, options.seconds, kSnapshotBytes, fsyncs, snapshot_fsyncs, kSnapshotBytes);
  // The header row has an empty label and one column name per deployment that ran, in the order of
  // results.
  print_row("", names);
  std::vector<std::string> cells;
  // Fills one cell per deployment from the given field and prints the row; cells is reused across
  // rows.
  const auto row = [&](const char* name, auto field) {
    cells.clear();
    for (const auto& figures : results) cells.push_back(field(figures));
    print_row(name, cells);
  };
  row("writes/s", [](const Figures& f) { return fixed(f.writes_per_second); });
  row("raw fsync/s, 50 KB appends", [&](const Figures&) { return fixed(snapshot_fsyncs); });
  // A ratio of 1.00 means one successful write per raw 51200-byte append and fsync of the same
  // disk.
  row("writes / 50 KB fsync rate (>= 0.8)",
      [&](const Figures& f) { return fixed(f.writes_per_second / snapshot_fsyncs, 2); });
  row("writes / 4 KiB fsync rate",
      [&](const Figures& f) { return fixed(f.writes_per_second / fsyncs, 2); });
  row("write p50 ms", [](const Figures& f) { return fixed(f.p50_ms, 2); });
  row("write p99 ms", [](const Figures& f) { return fixed(f.p99_ms, 2); });
  row("server CPU ms per write (<= 0.4)",
      [](const Figures& f) { return fixed(f.server_cpu_ms_per_write, 2); });
  row("idle RSS MiB/instance (<= 20)",
      [](const Figures& f) { return fixed(f.idle_rss_kib / 1024.0); });
  row("loaded RSS MiB/instance", [](const Figures& f) { return fixed(f.loaded_rss_kib / 1024.0); });
  row("failed requests", [](const Figures& f) { return std::to_string(f.failures); });
  return 0;
} catch (const std::exception& error) {
  std::cerr << "kivo-sync-bench: " << error.what() << "\n";
  return 1;
}
