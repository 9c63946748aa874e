#pragma once
// The HTTP client port over libcurl: HTTPS only, no redirects followed, certificate and host name
// checks on, no cookies, no .netrc credentials, idle and total time-outs, body streamed to the
// caller. One easy handle per request; instances hold no state between requests and may be used
// from several threads at once.

#include <filesystem>
#include <optional>

#include "ports/HttpClient.h"

namespace orvelo {

class CurlHttpClient final : public HttpClient {
 public:
  struct Options {
    // A PEM file of trusted certificates used instead of the system's store.
    std::optional<std::filesystem::path> trustedCertificates;
    // Whether the environment's proxy settings apply ("https_proxy", "no_proxy"...).
    bool useProxy = true;
  };

  CurlHttpClient() : CurlHttpClient(Options{}) {}
  explicit CurlHttpClient(Options options);

  Expected<void, Error> get(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody) override;

 private:
  Options options_;
};

}  // namespace orvelo
