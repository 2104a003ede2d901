#include "portable_update/http_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace kivo::update {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;  // a transfer slower than 1 byte/s for this long is given up

struct Transfer {
  CURL* curl;
  const FetchOptions* options;
  FetchResult result;
  long refusedStatus = 0;
  bool started = false;
};

bool isSuccess(long status) { return status >= 200 && status < 300; }

size_t receive(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (!transfer.started) {
    long status = 0;
    curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccess(status)) {
      transfer.refusedStatus = status;
      return 0;
    }
    transfer.started = true;
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (transfer.options->onStart)
      transfer.options->onStart(announced >= 0 ? std::optional<std::uint64_t>(announced)
                                               : std::nullopt);
  }
  if (transfer.result.body.size() + length > transfer.options->maxBytes) {
    transfer.result.overLimit = true;
    return 0;
  }
  transfer.result.body.append(data, length);
  if (transfer.options->onChunk) transfer.options->onChunk(length);
  return length;
}

// A stall below the low-speed limit times out too, with libcurl's own text; only the deadline
// gets this one. `spent` is measured around the whole transfer, so it is never short of
// libcurl's own count.
std::runtime_error transferFailure(CURLcode code, const char* error,
                                   std::chrono::steady_clock::duration spent,
                                   std::chrono::seconds deadline) {
  if (code == CURLE_OPERATION_TIMEDOUT && spent >= deadline)
    return std::runtime_error("the release server did not send everything within " +
                              std::to_string(deadline.count()) + " seconds");
  return std::runtime_error(error[0] ? std::string(error) : curl_easy_strerror(code));
}

void requireGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

FetchResult fetch(const std::string& url, const FetchOptions& options) {
  requireGlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw std::runtime_error("libcurl could not start a transfer");
  Transfer transfer{curl.get(), &options, {}, 0, false};
  std::string acceptHeader = "Accept: " + options.accept;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, acceptHeader.c_str()), curl_slist_free_all);
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Kivo-updater");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(options.deadline.count()));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (options.certificateAuthority)
    curl_easy_setopt(handle, CURLOPT_CAINFO, options.certificateAuthority->c_str());
  auto started = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(handle);
  auto spent = std::chrono::steady_clock::now() - started;
  if (transfer.result.overLimit) return std::move(transfer.result);
  long status = transfer.refusedStatus;
  if (code == CURLE_OK) curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && !isSuccess(status))
    throw std::runtime_error("Download request failed with status: " + std::to_string(status));
  if (code != CURLE_OK) throw transferFailure(code, error, spent, options.deadline);
  return std::move(transfer.result);
}

}  // namespace kivo::update
