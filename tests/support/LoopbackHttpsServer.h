#pragma once
// A small HTTPS server on 127.0.0.1 for tests of HTTP clients, with certificates generated while
// the test runs (never stored in the tree). It listens before the constructor returns, so a
// client may connect at once: the connection waits in the listen queue, no start-up delay is
// needed. Each connection gets one request and one response, written by the test's handler as
// raw HTTP bytes. Every wait is bounded (poll and socket time-outs), so a confused client cannot
// hang a test.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace orvelo::testsupport {

// A certificate authority and a server certificate it signed, in PEM form.
struct TestCertificates {
  std::string authorityPem;         // what a client trusts
  std::string serverCertificatePem;  // what the server presents
  std::string serverKeyPem;

  // A fresh authority and a server certificate for `names` ("127.0.0.1" becomes an IP address
  // name, anything else a DNS name).
  static TestCertificates generate(const std::vector<std::string>& names = {"127.0.0.1"});

  void writeAuthority(const std::filesystem::path& path) const;
};

class LoopbackHttpsServer {
 public:
  // Gets the request head as received and returns the complete response bytes.
  using Handler = std::function<std::string(const std::string& request)>;

  LoopbackHttpsServer(const TestCertificates& certificates, Handler handler);
  ~LoopbackHttpsServer();
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port><path>"
  std::string url(std::string_view path) const;

  // TCP connections accepted so far (counted on accept, before any TLS).
  std::size_t connections() const { return connections_.load(); }
  // Request heads received so far.
  std::vector<std::string> requests() const;

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  void* context_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A response with `headers`, a Content-Length of the body's size unless `headers` name one, and
// `body`.
std::string httpResponse(int status, std::string_view reason, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers = {});
// A chunked response of `body` in chunks of `chunkSize` bytes, without a Content-Length.
std::string chunkedResponse(std::string_view body, std::size_t chunkSize = 16 * 1024);

}  // namespace orvelo::testsupport
