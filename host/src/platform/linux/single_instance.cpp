// The single-instance guard: a Unix socket named after the key in the user's runtime folder. The
// first process listens on it; a later one connects, hands over its arguments and working folder,
// and ends.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <filesystem>

#include "json.h"
#include "platform/interface/files.h"
#include "platform/interface/shell.h"

namespace kivo::platform {
namespace {

std::filesystem::path socketPath(std::string_view key) {
  auto runtime = environmentValue("XDG_RUNTIME_DIR");
  if (runtime && !runtime->empty())
    return std::filesystem::path(*runtime) / (std::string(key) + ".socket");
  return std::filesystem::temp_directory_path() /
         (std::string(key) + "-" + std::to_string(::getuid()) + ".socket");
}

// Sends the hand-off to a running process; false when none answers on `path`.
bool handOver(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  GSocketAddress* address = g_unix_socket_address_new(path.c_str());
  GSocketClient* client = g_socket_client_new();
  GSocketConnection* connection =
      g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
  g_object_unref(client);
  g_object_unref(address);
  if (!connection) return false;
  std::error_code ignored;
  Json handOff = {{"args", arguments}, {"cwd", std::filesystem::current_path(ignored).string()}};
  std::string line = handOff.dump() + "\n";
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  g_object_unref(connection);
  return true;
}

class SocketInstance : public SingleInstance {
 public:
  SocketInstance(std::filesystem::path path, std::function<void()> onSecondLaunch)
      : path_(std::move(path)), onSecondLaunch_(std::move(onSecondLaunch)) {}

  // False when another process bound the name first.
  bool listen() {
    service_ = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path_.c_str());
    gboolean bound =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(address);
    if (!bound) {
      g_object_unref(service_);
      service_ = nullptr;
      return false;
    }
    g_signal_connect(service_, "incoming", G_CALLBACK(onIncoming), this);
    g_socket_service_start(service_);
    return true;
  }

  ~SocketInstance() override {
    if (!service_) return;
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
    ::unlink(path_.c_str());
  }

 private:
  // What the second process sends is not needed: it only asks for the window.
  static gboolean onIncoming(GSocketService*, GSocketConnection*, GObject*, gpointer self) {
    static_cast<SocketInstance*>(self)->onSecondLaunch_();
    return TRUE;
  }

  std::filesystem::path path_;
  std::function<void()> onSecondLaunch_;
  GSocketService* service_ = nullptr;
};

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(std::string_view key,
                                                      const std::vector<std::string>& arguments,
                                                      std::function<void()> onSecondLaunch) {
  auto path = socketPath(key);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (handOver(path, arguments)) return nullptr;
    ::unlink(path.c_str());  // left behind by a process that ended without cleaning up
    auto instance = std::make_unique<SocketInstance>(path, onSecondLaunch);
    if (instance->listen()) return instance;
  }
  throw std::runtime_error("single-instance socket unavailable: " + path.string());
}

}  // namespace kivo::platform
