// A release location on 127.0.0.1 for update tests: a test certificate authority and server
// certificate made with openssl, minisign keys made with minisign, and an HTTPS server whose
// answers each test sets.
#pragma once

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace kivo::testing {

// Output is discarded, so only the exit status matters: any non-zero status, including a missing
// tool, throws with the command in the message.
inline void runTool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

inline std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream truncates the file and is closed at the end of the statement, so the bytes
// are on disk once this returns.
inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// `sodium_base64_ENCODED_LEN` counts the terminating NUL, so 3 input bytes give a 5-character
// buffer, trimmed to 4 characters below.
inline std::string base64(const std::string& bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

// A minisign key pair in `folder`; `sign` gives the Base64 of a whole .sig file as manifests carry
// it.
class SigningKey {
 public:
  // `-W` makes the secret key passwordless, so signing never prompts. `-f` overwrites a pair
  // already present in the folder.
  SigningKey(const std::filesystem::path& folder, const std::string& name)
      : pub_(folder / (name + ".pub")), sec_(folder / (name + ".key")) {
    runTool("minisign -G -W -f -p '" + pub_.string() + "' -s '" + sec_.string() + "'");
  }
  std::string publicKey() const { return base64(readBytes(pub_)); }
  std::string sign(const std::filesystem::path& file, const std::string& trusted) const {
    auto signature = file.string() + ".minisig";
    runTool("minisign -S -s '" + sec_.string() + "' -m '" + file.string() + "' -x '" + signature +
            "' -t '" + trusted + "'");
    return base64(readBytes(signature));
  }

 private:
  std::filesystem::path pub_, sec_;
};

// Defaults give a plain 200 answer with an empty body and no redirect.
struct ServedFile {
  int status = 200;
  std::string body{};
  std::string location{};  // a Location header for redirects
  size_t announced = 0;    // a Content-Length above the body's size cuts the transfer short
  int trickleMs = 0;       // above 0: the body goes out one byte at a time, this far apart
};

// Serves only what tests register through `serve`; every other path answers 404.
class ReleaseServer {
 public:
  explicit ReleaseServer(const std::filesystem::path& folder) : folder_(folder) {
    auto at = [&](const char* name) { return "'" + (folder / name).string() + "'"; };
    // `-nodes` leaves the keys unencrypted so the server can load them without a passphrase; the
    // certificates stay valid for 2 days.
    runTool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=KivoTestCA -keyout " +
            at("ca.key") + " -out " + at("ca.pem"));
    writeBytes(folder / "san.cnf", "subjectAltName=IP:127.0.0.1\n");
    runTool("openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + at("server.key") +
            " -out " + at("server.csr"));
    runTool("openssl x509 -req -days 2 -in " + at("server.csr") + " -CA " + at("ca.pem") +
            " -CAkey " + at("ca.key") + " -CAcreateserial -extfile " + at("san.cnf") + " -out " +
            at("server.pem"));
    server_ = std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(),
                                                   (folder / "server.key").c_str());
    // Every GET, whatever its path, goes to `answer`.
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      answer(request.path, response);
    });
    // Binding before the thread starts means `location()` already holds the chosen free port when
    // the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  // `stopping_` is set before `stop()` so a trickling body ends at its next byte instead of
  // holding up the join.
  ~ReleaseServer() {
    stopping_ = true;
    server_->stop();
    thread_.join();
  }

  std::string location() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path certificateAuthority() const { return folder_ / "ca.pem"; }

  // May be called while the server runs; a later call for the same path replaces the earlier
  // answer.
  void serve(const std::string& path, ServedFile file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
  }

 private:
  // The entry is copied under the lock, so the response is built, and may trickle for a long time,
  // without blocking `serve`.
  void answer(const std::string& path, httplib::Response& response) {
    ServedFile file;
    {
      std::lock_guard lock(mutex_);
      auto found = files_.find(path);
      if (found == files_.end()) {
        response.status = 404;
        return;
      }
      file = found->second;
    }
    response.status = file.status;
    if (!file.location.empty()) response.set_header("Location", file.location);
    if (file.trickleMs > 0) {
      // The provider is called again with the count of bytes already sent and writes one byte per
      // call. A 4-byte body at 100 ms therefore takes about 400 ms; returning false ends the
      // chunked stream.
      response.set_chunked_content_provider(
          "application/octet-stream",
          [this, body = file.body, pause = file.trickleMs](size_t offset, httplib::DataSink& sink) {
            if (stopping_ || offset >= body.size()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            return sink.write(body.data() + offset, 1);
          });
      return;
    }
    // For example, with `announced` 10 and a 4-byte body, the header promises 10 bytes. The first
    // call writes all 4, and the next call, at offset 4, returns false, so the client receives a
    // short body.
    if (file.announced > file.body.size()) {
      response.set_content_provider(
          file.announced, "application/octet-stream",
          [body = file.body](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= body.size()) return false;  // ends the connection early
            sink.write(body.data() + offset, body.size() - offset);
            return true;
          });
      return;
    }
    response.set_content(file.body, "application/octet-stream");
  }

  std::filesystem::path folder_;
  // Atomic because the destructor sets it while server threads read it.
  std::atomic<bool> stopping_ = false;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  // Keys are compared with the exact request path.
  std::map<std::string, ServedFile> files_;
};

}  // namespace kivo::testing
