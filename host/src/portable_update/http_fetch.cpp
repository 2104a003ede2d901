/*
 * Fetches one HTTPS address into memory through a libcurl that is loaded at run time. `fetch` sets
 * up a handle with no redirects, an Accept header, timeouts and an optional certificate file, and
 * hands a `Transfer` to the write callback `receive`. On the first data, `receive` checks the
 * status and reports the announced length; after that it keeps the body under `maxBytes` and
 * reports each chunk. `fetch` then sorts the outcome in a fixed order: over the limit returns the
 * partial result, a non-2xx status throws, any other libcurl failure throws, and otherwise the
 * body is returned.
 */
#include "portable_update/http_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <stdexcept>

#include "platform/interface/shared_library.h"

namespace kivo::update {
namespace {

// libcurl and what it brings (TLS, Kerberos, LDAP ...) is loaded on the first transfer only:
// most sessions never make one, and the libraries would otherwise take megabytes in every one.
struct CurlFunctions {
  explicit CurlFunctions(const platform::SharedLibrary& library)
      : globalInit(library.function<decltype(&curl_global_init)>("curl_global_init")),
        init(library.function<decltype(&curl_easy_init)>("curl_easy_init")),
        cleanup(library.function<decltype(&curl_easy_cleanup)>("curl_easy_cleanup")),
        setopt(library.function<decltype(&curl_easy_setopt)>("curl_easy_setopt")),
        getinfo(library.function<decltype(&curl_easy_getinfo)>("curl_easy_getinfo")),
        perform(library.function<decltype(&curl_easy_perform)>("curl_easy_perform")),
        errorText(library.function<decltype(&curl_easy_strerror)>("curl_easy_strerror")),
        slistAppend(library.function<decltype(&curl_slist_append)>("curl_slist_append")),
        slistFreeAll(library.function<decltype(&curl_slist_free_all)>("curl_slist_free_all")) {
    // Runs once, when `curlFunctions` first builds its static table, so the global setup comes
    // before any easy handle is made.
    globalInit(CURL_GLOBAL_DEFAULT);
  }

  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) init;
  decltype(&curl_easy_cleanup) cleanup;
  decltype(&curl_easy_setopt) setopt;
  decltype(&curl_easy_getinfo) getinfo;
  decltype(&curl_easy_perform) perform;
  decltype(&curl_easy_strerror) errorText;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
};

// Throws std::runtime_error naming the library when it cannot be loaded; a later call tries again.
const CurlFunctions& curlFunctions() {
  static const platform::SharedLibrary library("curl", 4);
  static const CurlFunctions functions(library);
  return functions;
}

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kStallSeconds = 60;  // a transfer slower than 1 byte/s for this long is given up

// Shared between `fetch` and `receive` through CURLOPT_WRITEDATA; `started` flips on the first
// accepted chunk, so the status and length are read only once.
struct Transfer {
  const CurlFunctions* api;
  CURL* curl;
  const FetchOptions* options;
  FetchResult result;
  long refusedStatus = 0;
  bool started = false;
};

bool isSuccess(long status) { return status >= 200 && status < 300; }

// Returning anything other than `length` makes libcurl abort the transfer with a write error;
// `fetch` then reads `refusedStatus` or `overLimit` to report the real cause.
size_t receive(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (!transfer.started) {
    long status = 0;
    transfer.api->getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccess(status)) {
      transfer.refusedStatus = status;
      return 0;
    }
    transfer.started = true;
    // Stays -1 when the server announces no length, and is then passed to `onStart` as nullopt.
    curl_off_t announced = -1;
    transfer.api->getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (transfer.options->onStart)
      transfer.options->onStart(announced >= 0 ? std::optional<std::uint64_t>(announced)
                                               : std::nullopt);
  }
  // Checked before appending. With `maxBytes` 100, a body of 90 and a chunk of 20, 110 > 100 sets
  // `overLimit`, and the body stays at 90 bytes.
  if (transfer.result.body.size() + length > transfer.options->maxBytes) {
    transfer.result.overLimit = true;
    return 0;
  }
  transfer.result.body.append(data, length);
  if (transfer.options->onChunk) transfer.options->onChunk(length);
  return length;
}

// A stall below the low-speed limit times out too, with libcurl's own text; only the deadline
// gets this one. `spent` is measured around the whole transfer; libcurl counts whole milliseconds
// and may call the deadline up to one millisecond early, so `spent` is rounded up to them.
std::runtime_error transferFailure(const CurlFunctions& api, CURLcode code, const char* error,
                                   std::chrono::steady_clock::duration spent,
                                   std::chrono::seconds deadline) {
  // With a 60 s deadline, a `spent` of 59.9995 s rounds up to 60000 ms and gets the deadline text;
  // a stall timeout after 40 s keeps libcurl's own text.
  if (code == CURLE_OPERATION_TIMEDOUT &&
      std::chrono::ceil<std::chrono::milliseconds>(spent) >= deadline)
    return std::runtime_error("the release server did not send everything within " +
                              std::to_string(deadline.count()) + " seconds");
  return std::runtime_error(error[0] ? std::string(error) : api.errorText(code));
}

}  // namespace

FetchResult fetch(const std::string& url, const FetchOptions& options) {
  const CurlFunctions& api = curlFunctions();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(api.init(), api.cleanup);
  if (!curl) throw std::runtime_error("libcurl could not start a transfer");
  Transfer transfer{&api, curl.get(), &options, {}, 0, false};
  std::string acceptHeader = "Accept: " + options.accept;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      api.slistAppend(nullptr, acceptHeader.c_str()), api.slistFreeAll);
  // Zeroed so that `transferFailure` can tell when libcurl wrote no message and fall back to
  // `curl_easy_strerror`.
  char error[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  api.setopt(handle, CURLOPT_URL, url.c_str());
  // Only https is allowed, and redirects are not followed, so the request can only reach the given
  // address.
  api.setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  api.setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  api.setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  api.setopt(handle, CURLOPT_USERAGENT, "Kivo-updater");
  api.setopt(handle, CURLOPT_NOSIGNAL, 1L);
  api.setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  api.setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api.setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // A deadline of zero seconds sets no overall limit in libcurl; only the connect and stall limits
  // then apply.
  api.setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(options.deadline.count()));
  api.setopt(handle, CURLOPT_ERRORBUFFER, error);
  api.setopt(handle, CURLOPT_WRITEFUNCTION, receive);
  api.setopt(handle, CURLOPT_WRITEDATA, &transfer);
  if (options.certificateAuthority)
    api.setopt(handle, CURLOPT_CAINFO, options.certificateAuthority->c_str());
  auto started = std::chrono::steady_clock::now();
  CURLcode code = api.perform(handle);
  auto spent = std::chrono::steady_clock::now() - started;
  // Checked first: `perform` reports a write error here, but the caller gets the partial result
  // rather than an exception.
  if (transfer.result.overLimit) return std::move(transfer.result);
  // For a 404, `receive` refuses the first chunk and stores 404, so the status message wins over
  // the write error. An empty 404 body never reaches `receive`, so `perform` succeeds and the
  // status is read from the handle. A network failure leaves `status` at 0 and falls through to
  // `transferFailure`.
  long status = transfer.refusedStatus;
  if (code == CURLE_OK) api.getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 0 && !isSuccess(status))
    throw std::runtime_error("Download request failed with status: " + std::to_string(status));
  if (code != CURLE_OK) throw transferFailure(api, code, error, spent, options.deadline);
  return std::move(transfer.result);
}

}  // namespace kivo::update
