/*
 * Performs one HTTPS GET per call with libcurl and streams the answer to the caller's handlers.
 * get builds an easy handle and points the header, body and progress callbacks at a Transfer on
 * its stack. It then runs curl_easy_perform on the calling thread. The header callback hands the
 * head to onHead at the blank line ending the final response; the body callback delivers it first
 * if that has not happened. A false from a handler, or shouldStop, sets Transfer::stopped and
 * aborts the transfer, which get reports ahead of libcurl's own code.
 */
#include "platform/linux/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "foundation/AsciiText.h"
#include "foundation/Url.h"
#include "platform/linux/HttpResponseHead.h"

namespace orvelo {
namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// curl_global_init is not thread-safe, so it runs once per process however many clients are built.
void ensureGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


// The address as libcurl spells it (lower-case scheme and host, a "/" path for an empty one), so
// the effective address can be compared with the requested one.
std::optional<std::string> normalized(const std::string& text) {
  // Answers none for text that does not parse, so deliverHead then keeps libcurl's effective
  // address.
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* out = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_URL, &out, 0) != CURLUE_OK || out == nullptr) return std::nullopt;
  std::string result(out);
  curl_free(out);
  return result;
}

// Anything without an https scheme (compared case-insensitively) or with an empty host is refused
// before libcurl sees it.
bool isHttpsAddress(const std::string& text) {
  const auto url = Url::parse(text);
  return url && url->scheme() && ascii::lowercased(*url->scheme()) == "https" && url->host() && !url->host()->empty();
}

// One transfer's state, shared with libcurl's callbacks (which run inside curl_easy_perform on
// the calling thread).
struct Transfer {
  CURL* easy;
  const HttpClient::Request& request;
  const HttpClient::HeadHandler& onHead;
  const HttpClient::BodyHandler& onBody;
  // Set before onHead runs, so the head is delivered at most once even if the handler stops the
  // transfer.
  bool headDelivered = false;
  bool stopped = false;
  HttpResponseHead head{};

  long status() const {
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool deliverHead() {
    headDelivered = true;
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    std::string url = effective ? effective : "";
    const auto answered = normalized(url);
    const auto requested = normalized(request.url);
    if (answered && requested && *answered == *requested) url = request.url;
    const HttpClient::ResponseHead answer{static_cast<int>(status()), url, head.bodyLength()};
    if (!onHead(answer)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  switch (transfer.head.read(std::string_view(data, length))) {
    case HttpResponseHead::Line::blank: {
      const long status = transfer.status();
      if (status >= 100 && status < 200) return length;  // interim response: the real one follows
      if (transfer.headDelivered) return length;           // the end of trailers after a chunked body
      // Returning anything but the line's length makes libcurl abort; get then sees stopped and
      // reports that.
      return transfer.deliverHead() ? length : 0;
    }
    case HttpResponseHead::Line::statusLine:
    case HttpResponseHead::Line::field:
    case HttpResponseHead::Line::other:
      return length;
  }
  return length;
}

std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // This guarantees onHead precedes onBody even when no blank header line triggered delivery.
  if (!transfer.headDelivered && !transfer.deliverHead()) return 0;
  if (!transfer.onBody(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), length))) {
    transfer.stopped = true;
    return 0;
  }
  return length;
}

// libcurl calls this during the transfer even while no data arrives, so shouldStop is still
// polled; a nonzero return aborts.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.request.shouldStop && transfer.request.shouldStop()) {
    transfer.stopped = true;
    return 1;
  }
  return 0;
}

// Any code not listed is a generic transfer failure.
HttpClient::ErrorKind errorKind(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return HttpClient::ErrorKind::unsupportedAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return HttpClient::ErrorKind::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpClient::ErrorKind::timedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpClient::ErrorKind::tlsFailure;
    default:
      return HttpClient::ErrorKind::transferFailed;
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) { ensureGlobalInit(); }

Expected<void, HttpClient::Error> CurlHttpClient::get(const Request& request, const HeadHandler& onHead,
                                                      const BodyHandler& onBody) {
  if (!isHttpsAddress(request.url)) {
    return Unexpected(Error{ErrorKind::unsupportedAddress, "not an https address"});
  }
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Unexpected(Error{ErrorKind::transferFailed, "cannot create a transfer"});

  // Lives on this frame throughout curl_easy_perform, the only time the callbacks run.
  Transfer transfer{easy.get(), request, onHead, onBody, false, false, {}};
  char errorText[CURL_ERROR_SIZE] = {};
  // Seconds to milliseconds, rounded: 2.5 s gives 2500. The idle time also bounds connecting.
  const long idleMilliseconds = std::lround(request.idleTimeoutSeconds * 1000);
  const long totalMilliseconds = std::lround(request.totalTimeoutSeconds * 1000);
  // Below one byte a second for the idle time counts as "no data".
  const long idleSeconds = std::max(1L, static_cast<long>(std::ceil(request.idleTimeoutSeconds)));

  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // Keeps libcurl from using signals for time-outs, which several threads running transfers need.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "orvelo-driver");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, idleMilliseconds);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, totalMilliseconds);
  // A transfer averaging under one byte a second for idleSeconds is aborted; an idle time of 0.3 s
  // rounds up to 1 s.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyBytes);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // The progress callback runs only with NOPROGRESS off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (options_.trustedCertificates) {
    curl_easy_setopt(h, CURLOPT_CAINFO, options_.trustedCertificates->c_str());
    // Clearing CAPATH keeps a system certificate directory from being trusted alongside the given
    // file.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // "*" exempts every host from proxies, whatever the environment says.
  if (!options_.useProxy) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

  const CURLcode code = curl_easy_perform(h);
  // Checked before the code, since an abort the caller asked for also makes libcurl return an
  // error.
  if (transfer.stopped) return Unexpected(Error{ErrorKind::stopped, "stopped by the caller"});
  if (code != CURLE_OK) {
    const std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    return Unexpected(Error{errorKind(code), message});
  }
  // A transfer that succeeded without either callback delivering the head still reports it once.
  if (!transfer.headDelivered && !transfer.deliverHead()) {
    return Unexpected(Error{ErrorKind::stopped, "stopped by the caller"});
  }
  return {};
}

}  // namespace orvelo
