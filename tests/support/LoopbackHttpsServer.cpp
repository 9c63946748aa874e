/*
 * Generates a throwaway certificate authority and a server certificate it signs, then serves TLS
 * on a loopback port, one request per connection. The constructor loads the server PEMs into a TLS
 * context and binds to port 0 so the kernel picks a free port. It then starts a thread in serve(),
 * which polls the listening socket and a stop pipe. Each accepted connection goes through
 * handle(): the handshake, reading up to the blank line that ends the request head, recording that
 * head under the mutex, then writing the handler's bytes. The destructor writes to the stop pipe
 * and joins the thread before closing descriptors and freeing the context.
 */
#include "support/LoopbackHttpsServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace orvelo::testsupport {
namespace {

// No test waits longer than this for a client, a handshake or a read.
constexpr int kWaitMilliseconds = 10'000;
// Cap on a buffered request head: reading stops at this size, and a request still lacking its
// blank line by then gets no response and is not recorded.
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// Lets std::unique_ptr free an OpenSSL object with that library's own free function, fixed at
// compile time, so a throw from require() part-way through releases what was already built.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Every failed step, certificate work and server set-up alike, throws with the prefix "test
// certificate: " and the step's name.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

KeyPtr newKey() {
  // The authority and the server each get a fresh key on the P-256 curve.
  KeyPtr key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation failed");
  return key;
}

// The context gives the extension parser both issuer and subject, which "hash" (subject key
// identifier) and "keyid" (authority key identifier) need to compute their values; index -1
// appends the extension.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  require(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// With a null issuer the certificate is self-signed: its issuer name is its own subject and it is
// signed with its own key.
CertPtr newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                       const std::vector<std::pair<int, std::string>>& extensions) {
  CertPtr certificate(X509_new());
  require(certificate != nullptr, "certificate");
  // Version numbers count from zero, so 2 marks an X.509 v3 certificate, the version that carries
  // extensions.
  X509_set_version(certificate.get(), 2);
  std::uint32_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // The mask keeps the serial a positive 31-bit value whatever RAND_bytes produced: 0xFFFFFFFF
  // becomes 0x7FFFFFFF.
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), static_cast<long>(serial & 0x7FFFFFFF));
  // Valid from one hour before generation until 24 hours after it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  // For a self-signed certificate the signer is the certificate itself, which supplies both the
  // issuer name and the extension context.
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  for (const auto& [nid, value] : extensions) addExtension(certificate.get(), signer, nid, value);
  // X509_sign returns the signature's size, so a result of zero or less means failure.
  require(X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

// The memory BIO buffers the PEM text; BIO_get_mem_data exposes its pointer and length, and the
// string copies it before the BIO is freed.
std::string pem(X509* certificate) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), certificate);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Null cipher and password callback write the key unencrypted, so the constructor can read it
  // back without a password.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Whole seconds only (10000 / 1000 = 10): a blocking SSL_accept, SSL_read or SSL_write on this
// socket returns after 10 seconds instead of waiting on a silent client.
void setTimeouts(int fd) {
  timeval timeout{kWaitMilliseconds / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

}  // namespace

TestCertificates TestCertificates::generate(const std::vector<std::string>& names) {
  const KeyPtr authorityKey = newKey();
  const CertPtr authority = newCertificate(authorityKey.get(), "Orvelo test authority", nullptr, nullptr,
                                           {{NID_basic_constraints, "critical,CA:TRUE"},
                                            {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                            {NID_subject_key_identifier, "hash"}});
  std::string alternativeNames;
  for (const auto& name : names) {
    if (!alternativeNames.empty()) alternativeNames += ",";
    in_addr address{};
    // inet_pton with AF_INET accepts only dotted IPv4 text, so an IPv6 literal is written as a DNS
    // name.
    alternativeNames += (inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
  }
  const KeyPtr serverKey = newKey();
  // The common name is the first name, or "server" when the list is empty.
  const CertPtr server = newCertificate(serverKey.get(), names.empty() ? "server" : names.front(), authority.get(),
                                        authorityKey.get(),
                                        {{NID_basic_constraints, "critical,CA:FALSE"},
                                         {NID_key_usage, "critical,digitalSignature"},
                                         {NID_ext_key_usage, "serverAuth"},
                                         {NID_subject_alt_name, alternativeNames},
                                         {NID_authority_key_identifier, "keyid"}});
  // The order matches TestCertificates' fields: authority, server certificate, server key. The
  // authority's key is dropped here, so nothing further can be signed by this authority.
  return {pem(authority.get()), pem(server.get()), pem(serverKey.get())};
}

// Binary mode writes the PEM bytes unchanged.
void TestCertificates::writeAuthority(const std::filesystem::path& path) const {
  std::ofstream(path, std::ios::binary) << authorityPem;
}

LoopbackHttpsServer::LoopbackHttpsServer(const TestCertificates& certificates, Handler handler)
    : handler_(std::move(handler)) {
  // A client that hangs up mid-response must not end the test process.
  ::signal(SIGPIPE, SIG_IGN);

  // TLS_server_method negotiates any protocol version both ends support.
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  require(context != nullptr, "context");
  context_ = context;
  // The server certificate and key are read back from their PEM text, the same text a test holds,
  // so what the server presents is exactly what generate() produced.
  BioPtr certificateBio(BIO_new_mem_buf(certificates.serverCertificatePem.data(),
                                        static_cast<int>(certificates.serverCertificatePem.size())));
  CertPtr certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  BioPtr keyBio(BIO_new_mem_buf(certificates.serverKeyPem.data(), static_cast<int>(certificates.serverKeyPem.size())));
  KeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  require(certificate && key, "reading PEM");
  require(SSL_CTX_use_certificate(context, certificate.get()) == 1, "server certificate");
  require(SSL_CTX_use_PrivateKey(context, key.get()) == 1, "server key");

  // SOCK_CLOEXEC keeps the listening socket out of any process the test runs.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(listenFd_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads that choice into port_,
  // which port() and url() report.
  address.sin_port = 0;
  require(::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  // Listening before the constructor returns is what lets a client connect at once; up to 16
  // connections queue while one is being handled.
  require(::listen(listenFd_, 16) == 0, "listen");
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The destructor writes to the write end; serve() polls the read end beside the listening
  // socket.
  require(::pipe2(stopPipe_, O_CLOEXEC) == 0, "pipe");
  // The thread starts last, once every member serve() reads is set.
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpsServer::~LoopbackHttpsServer() {
  const char stop = 's';
  // If serve() already returned on its idle time-out, the byte just stays in the pipe and join()
  // returns at once.
  [[maybe_unused]] const auto written = ::write(stopPipe_[1], &stop, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  // context_ is stored untyped so the header needs no OpenSSL type; it is cast back here and in
  // handle().
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string LoopbackHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Returns a copy taken under the lock, since the server thread may append at the same time.
std::vector<std::string> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpsServer::serve() {
  for (;;) {
    // One poll covers both events: a waiting connection, or the stop byte.
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // Bounded: a server nobody talks to for this long stops on its own.
    if (::poll(fds, 2, 6 * kWaitMilliseconds) <= 0 || (fds[1].revents & POLLIN) != 0) return;
    // A failed accept is skipped and the loop polls again.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counted before TLS, so a client whose handshake fails still adds one.
    ++connections_;
    setTimeouts(fd);
    // Connections are handled one at a time on this thread; the next client waits in the listen
    // queue until this one is closed.
    handle(fd);
    ::close(fd);
  }
}

void LoopbackHttpsServer::handle(int fd) {
  // Without an SSL object the connection is closed with no handshake.
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  if (ssl == nullptr) return;
  SSL_set_fd(ssl, fd);
  // A failed handshake, such as a client rejecting the certificate, records nothing and sends
  // nothing.
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char buffer[4096];
    // Reads in 4 KiB pieces until the blank line; any bytes after the head that arrive in the same
    // read stay in request and reach the handler.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
      const int received = SSL_read(ssl, buffer, sizeof buffer);
      if (received <= 0) break;
      request.append(buffer, static_cast<std::size_t>(received));
    }
    // The head is recorded before the handler runs, and the lock is released first, so a handler
    // that calls requests() does not block on the non-recursive mutex.
    if (request.find("\r\n\r\n") != std::string::npos) {
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string response = handler_(request);
      std::size_t sent = 0;
      while (sent < response.size()) {
        // SSL_write takes an int length, so each call sends at most 64 KiB; the loop sends the
        // rest after a partial write.
        const int written = SSL_write(ssl, response.data() + sent, static_cast<int>(std::min<std::size_t>(
                                                                        response.size() - sent, 64 * 1024)));
        if (written <= 0) break;  // the client hung up: fine, it may refuse a response
        sent += static_cast<std::size_t>(written);
      }
      // close_notify is sent only after a full request was answered; serve() then closes the
      // socket.
      SSL_shutdown(ssl);
    }
  }
  // Reached after any handshake outcome, so each SSL object is freed.
  SSL_free(ssl);
}

// Only the exact spelling "Content-Length" counts as naming a length; any other spelling still
// gets the computed one added. "Connection: close" is always appended.
std::string httpResponse(int status, std::string_view reason, std::string_view body,
                         const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : headers) {
    out += name + ": " + value + "\r\n";
    if (name == "Content-Length") hasLength = true;
  }
  if (!hasLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

// Chunk sizes are written in lowercase hex without leading zeros: a 20000-byte body with the
// default size gives chunks "4000" (16384) and "e20" (3616). An empty body yields only the final
// zero chunk.
std::string chunkedResponse(std::string_view body, std::size_t chunkSize) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (std::size_t offset = 0; offset < body.size(); offset += chunkSize) {
    const std::size_t length = std::min(chunkSize, body.size() - offset);
    std::string size;
    for (std::size_t value = length; value > 0; value /= 16) size.insert(size.begin(), kHex[value % 16]);
    out += size + "\r\n";
    out += body.substr(offset, length);
    out += "\r\n";
  }
  // The zero-length last chunk, with no trailers, ends the body.
  out += "0\r\n\r\n";
  return out;
}

}  // namespace orvelo::testsupport
