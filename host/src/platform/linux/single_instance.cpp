// The single-instance guard. The first process of the user holds an exclusive lock on
// "instance.lock" in its private runtime folder for as long as it lives, and listens on
// "instance.socket" beside it. Only the lock's holder creates or removes the socket, so no launch
// ever deletes a socket that a running process listens on. A later process finds the lock taken,
// connects, hands over its arguments and working folder, and ends.
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "json.h"
#include "platform/interface/files.h"
#include "platform/interface/shell.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/runtime_folder.h"

namespace kivo::platform {
namespace fs = std::filesystem;
namespace {

// How long a later launch keeps trying while the holder of the lock is not listening yet.
constexpr auto kHandOverPatience = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(20);

[[noreturn]] void throwErrno(int error, const fs::path& path) {
  throw std::system_error(error, std::generic_category(), path.string());
}

sockaddr_un socketAddress(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path)
    throw std::runtime_error("single-instance socket path too long: " + path.string());
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  return address;
}

// A new local stream socket, closed on every path out of the caller's scope.
Descriptor newSocket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "socket");
  return Descriptor(fd);
}

enum class HandOver { Done, NobodyListening };

std::string handOffLine(const std::vector<std::string>& arguments) {
  std::error_code ignored;
  Json handOff = {{"args", arguments}, {"cwd", fs::current_path(ignored).string()}};
  return handOff.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Sends the hand-off to the process listening on `path`. A socket without a listener, or one whose
// queue is full, counts as nobody listening yet.
HandOver handOver(const fs::path& path, const std::vector<std::string>& arguments) {
  sockaddr_un address = socketAddress(path);
  Descriptor connection = newSocket();
  int result;
  do result = ::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN)
      return HandOver::NobodyListening;
    throwErrno(errno, path);
  }
  std::string line = handOffLine(arguments);
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t written = ::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) break;  // the running process came forward when it accepted; that is all
    rest.remove_prefix(static_cast<size_t>(written));
  }
  return HandOver::Done;
}

// A listening socket at `path`, replacing whatever an earlier holder of the lock left there.
int listenAt(const fs::path& path) {
  sockaddr_un address = socketAddress(path);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno(errno, path);
  Descriptor listener = newSocket();
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throwErrno(errno, path);
  if (::listen(listener.get(), SOMAXCONN) != 0) throwErrno(errno, path);
  return listener.release();
}

class SocketInstance : public SingleInstance {
 public:
  SocketInstance(std::unique_ptr<LockedFile> lock, fs::path path,
                 std::function<void()> onSecondLaunch)
      : lock_(std::move(lock)), path_(std::move(path)), onSecondLaunch_(std::move(onSecondLaunch)) {
    GError* error = nullptr;
    int fd = listenAt(path_);
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (!socket) ::close(fd);
    service_ = g_socket_service_new();
    bool added = socket &&
                 g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket, nullptr, &error);
    if (socket) g_object_unref(socket);
    if (!added) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      g_object_unref(service_);
      ::unlink(path_.c_str());
      throw std::runtime_error("single-instance socket unavailable: " + why);
    }
    g_signal_connect(service_, "incoming", G_CALLBACK(onIncoming), this);
    g_socket_service_start(service_);
  }

  // The socket goes before the lock: only the lock's holder may touch the name.
  ~SocketInstance() override {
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

  std::unique_ptr<LockedFile> lock_;
  fs::path path_;
  std::function<void()> onSecondLaunch_;
  GSocketService* service_ = nullptr;
};

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(std::string_view key,
                                                      const std::vector<std::string>& arguments,
                                                      std::function<void()> onSecondLaunch) {
  fs::path folder = privateRuntimeFolder(key);
  fs::path socket = folder / "instance.socket";
  auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    // The lock ends with its holder, so a holder that died never blocks a later start.
    if (auto lock = lockExclusively(folder / "instance.lock"))
      return std::make_unique<SocketInstance>(std::move(lock), socket, onSecondLaunch);
    if (handOver(socket, arguments) == HandOver::Done) return nullptr;
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the running copy does not answer on " + socket.string());
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace kivo::platform
