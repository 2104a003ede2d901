#pragma once
// The HTTP face of the server: the three sync requests, CORS, health, the request log.
#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config.h"
#include "store.h"

namespace kivo::sync {

// One JSON object per line on standard error. Never given tokens or snapshot fields.
class EventLog {
 public:
  void write(nlohmann::ordered_json line);

 private:
  std::mutex mutex_;
};

struct ApiOptions {
  std::vector<std::string> allowed_origins;
};

void install_api(httplib::Server& server, Store& store, const ApiOptions& options, EventLog& log);

// Serves until SIGTERM or SIGINT, finishing the requests in flight; returns the exit status.
int run_server(const ServerConfig& config, EventLog& log);

}  // namespace kivo::sync
