#pragma once
// One HTTPS GET, streamed to the caller. The port only moves bytes; what counts as an acceptable
// response (status, address, size) is the caller's decision, taken in the two callbacks.
//
// What every implementation guarantees:
//   - only "https" addresses are fetched; anything else fails before a connection is made;
//   - redirects are never followed: a 3xx is delivered as the response itself;
//   - server certificates and host names are verified;
//   - no cookies, stored credentials or cached responses are used;
//   - the transfer ends with an error when no data arrives for `idleTimeoutSeconds`, or when the
//     whole transfer takes longer than `totalTimeoutSeconds`.
//
// get() blocks until the transfer ends; call it off the main thread. The callbacks run on the
// calling thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

class HttpClient {
 public:
  struct Request {
    std::string url;
    double idleTimeoutSeconds = 15;
    double totalTimeoutSeconds = 30;
    // Polled while the transfer runs (at least once a second); true ends it (error `stopped`).
    std::function<bool()> shouldStop;
  };

  // The response as known before its body: status, the address it answers for (the request's
  // own spelling when it is the requested resource) and the declared body length, if any.
  struct ResponseHead {
    int status = 0;
    std::string url;
    std::optional<std::uint64_t> contentLength;
  };

  enum class ErrorKind {
    unsupportedAddress,  // not an https address, or not an address at all
    cannotConnect,       // name resolution or connection failed
    tlsFailure,          // handshake failed or the certificate did not verify
    timedOut,            // idle or total time-out
    stopped,             // a callback or shouldStop asked to stop
    transferFailed,      // any other failure while sending or receiving
  };

  struct Error {
    ErrorKind kind;
    std::string message;  // the transport's own wording, for logs
  };

  // Called once, before any body byte; returning false ends the transfer (error `stopped`).
  using HeadHandler = std::function<bool(const ResponseHead&)>;
  // Called with each piece of the body as it arrives; returning false ends the transfer.
  using BodyHandler = std::function<bool(std::span<const std::uint8_t>)>;

  virtual ~HttpClient() = default;

  // Succeeds when the whole response was received (whatever its status); the head handler has
  // then been called exactly once.
  virtual Expected<void, Error> get(const Request& request, const HeadHandler& onHead, const BodyHandler& onBody) = 0;
};

template <>
struct EnumText<HttpClient::ErrorKind> {
  using E = HttpClient::ErrorKind;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::unsupportedAddress, "unsupportedAddress"},
      {E::cannotConnect, "cannotConnect"},
      {E::tlsFailure, "tlsFailure"},
      {E::timedOut, "timedOut"},
      {E::stopped, "stopped"},
      {E::transferFailed, "transferFailed"},
  }};
};

}  // namespace orvelo
