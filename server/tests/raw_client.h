#pragma once
// A plain TCP client on 127.0.0.1 that sends exactly the bytes it is given, for requests that a
// well-behaved HTTP client would never send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace kivo::sync::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
    }
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  RawConnection(RawConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }

  // False once the peer closed or reset the connection.
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
  }

  // Sends the head, then pieces from next_piece while the server has not answered, up to
  // max_bytes; returns the status of the answer (0 when the connection ended without one) and
  // how many body bytes went out.
  // The tail goes out after max_bytes (the last chunk of a chunked body).
  std::pair<int, std::size_t> stream_until_answer(const std::string& head,
                                                  const std::function<std::string()>& next_piece,
                                                  std::size_t max_bytes,
                                                  const std::string& tail = "") {
    if (!send(head)) return {read_status(std::chrono::seconds(5)), 0};
    std::size_t body_sent = 0;
    while (body_sent < max_bytes) {
      pollfd ready{fd_, POLLIN | POLLOUT, 0};
      if (::poll(&ready, 1, 5000) <= 0) break;
      if (ready.revents & (POLLIN | POLLHUP | POLLERR)) break;
      const std::string piece = next_piece();
      if (!send(piece)) break;
      body_sent += piece.size();
    }
    if (body_sent >= max_bytes) send(tail);
    return {read_status(std::chrono::seconds(30)), body_sent};
  }

  // The status code of the answer's first line, or 0 when none came in time.
  int read_status(std::chrono::milliseconds timeout) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fd_ >= 0 && text.find("\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return 0;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.rfind("HTTP/1.", 0) != 0 || text.size() < 12) return 0;
    return std::stoi(text.substr(9, 3));
  }

  // The whole answer: reads until the server closes or the time is up.
  std::string read_all(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }

 private:
  int fd_;
  std::string received_;
};

// One request on a fresh connection; the answer's status, 0 when none came in time.
inline int raw_request_status(int port, const std::string& request,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  RawConnection connection(port);
  if (!connection.connected() || !connection.send(request)) return 0;
  return connection.read_status(timeout);
}

}  // namespace kivo::sync::testing
