#include "platform/linux/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "knowledge/CompatibilityCatalogUpdater.h"
#include "support/LoopbackHttpsServer.h"
#include "support/SignedCatalogFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace catalogfx;
using DownloadKind = CompatibilityCatalogUpdater::DownloadError::Kind;
using testsupport::chunkedResponse;
using testsupport::httpResponse;
using testsupport::LoopbackHttpsServer;
using testsupport::TestCertificates;
using testsupport::TestSigningKey;

// The updater's body limit; responses are built exactly at it and one byte past it.
constexpr std::size_t kCap = CompatibilityCatalogUpdater::kMaxBodyBytes;

std::string asText(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Every test talks to servers on 127.0.0.1 only, trusting only the authority made for it.
class CurlHttpClientTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, so folder_ and certificates_ already exist when
  // the authority file is written here, before any client is made.
  CurlHttpClientTest() { certificates_.writeAuthority(authorityFile()); }

  std::filesystem::path authorityFile() const { return folder_ / "authority.pem"; }

  std::shared_ptr<CurlHttpClient> client() const {
    return std::make_shared<CurlHttpClient>(CurlHttpClient::Options{authorityFile(), false});
  }

  // If make fails, the expectation marks the test failed and nullptr is returned.
  std::shared_ptr<CompatibilityCatalogUpdater> updaterFor(const std::string& url) {
    auto made = CompatibilityCatalogUpdater::make(
        folder_ / "support",
        AppInfo({{std::string(AppInfo::kCatalogURLKey), url},
                 {std::string(AppInfo::kCatalogPublicKeyKey), base64Encode(key_.publicKeyBytes())},
                 {std::string(AppInfo::kBuildVersionKey), "4"}}),
        client(), CompatibilityCatalog::fromData(catalogBytes(7)).value());
    EXPECT_TRUE(made.has_value());
    return made ? *made : nullptr;
  }

  // The server lives only for this call and answers every request with the same canned response,
  // whatever the request says.
  Expected<Bytes, CompatibilityCatalogUpdater::DownloadError> downloadFrom(const std::string& response) {
    LoopbackHttpsServer server(certificates_, [&](const std::string&) { return response; });
    return updaterFor(server.url("/catalog.json"))->download();
  }

  TestSigningKey key_ = TestSigningKey::generate();
  testing::TemporaryFolder folder_;
  TestCertificates certificates_ = TestCertificates::generate();
};

TEST_F(CurlHttpClientTest, DownloadsAndInstallsASignedEnvelope) {
  // The envelope is signed by key_ and carries revision 8, which the store reports once it is
  // installed.
  const Bytes envelope = replacePackage(key_, 1, 8);
  LoopbackHttpsServer server(certificates_, [&](const std::string&) { return httpResponse(200, "OK", asText(envelope)); });
  const auto updater = updaterFor(server.url("/catalog.json"));
  const auto body = updater->download();
  ASSERT_TRUE(body.has_value()) << toString(body.error().kind);
  EXPECT_EQ(*body, envelope);
  ASSERT_EQ(server.requests().size(), 1u);
  // The request must be a plain GET of the path with no Cookie header.
  EXPECT_TRUE(server.requests()[0].starts_with("GET /catalog.json HTTP/1.1\r\n"));
  EXPECT_EQ(server.requests()[0].find("Cookie"), std::string::npos);
  ASSERT_TRUE(updater->store().install(*body, kNow).has_value());
  EXPECT_EQ(updater->store().current(kNow).hints->revision(), 8);
}

// The target server exists only so that its URL can appear in Location; a connection count of zero
// shows the redirect was never followed.
TEST_F(CurlHttpClientTest, RedirectIsAFailureAndItsTargetIsNeverContacted) {
  const Bytes envelope = replacePackage(key_, 1, 8);
  LoopbackHttpsServer target(certificates_, [&](const std::string&) { return httpResponse(200, "OK", asText(envelope)); });
  for (const int status : {301, 302, 307}) {
    SCOPED_TRACE(status);
    const auto result = downloadFrom(
        httpResponse(status, "Moved", "", {{"Location", target.url("/catalog.json")}}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DownloadKind::badServerResponse);
  }
  EXPECT_EQ(target.connections(), 0u);
}

TEST_F(CurlHttpClientTest, StatusAndDeclaredLengthAreCheckedBeforeTheBody) {
  // 204 is refused along with the error statuses, so a success code without a body does not pass
  // the updater.
  for (const int status : {404, 500, 204}) {
    SCOPED_TRACE(status);
    const auto result = downloadFrom(httpResponse(status, "Nope", "body"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, DownloadKind::badServerResponse);
  }

  // A declared length one byte over the cap: refused on the head, no body byte is handed over.
  LoopbackHttpsServer server(certificates_, [&](const std::string&) {
    // The body is only 1000 bytes, but the head declares kCap + 1, so the head callback can refuse
    // before any byte arrives.
    return httpResponse(200, "OK", std::string(1000, 'x'), {{"Content-Length", std::to_string(kCap + 1)}});
  });
  std::optional<HttpClient::ResponseHead> head;
  std::size_t bodyBytes = 0;
  const auto result = client()->get(
      {server.url("/catalog.json"), 15, 30, {}},
      [&](const HttpClient::ResponseHead& h) {
        head = h;
        // Returning false from the head callback ends the transfer as ErrorKind::stopped, and the
        // body callback is never called.
        return !(h.contentLength && *h.contentLength > kCap);
      },
      [&](std::span<const std::uint8_t> piece) {
        bodyBytes += piece.size();
        return true;
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpClient::ErrorKind::stopped);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->url, server.url("/catalog.json"));
  EXPECT_EQ(head->contentLength, kCap + 1);
  EXPECT_EQ(bodyBytes, 0u);

  // The updater applies the same head check, and it surfaces as badServerResponse rather than as a
  // length error.
  const auto viaUpdater = downloadFrom(httpResponse(200, "OK", "x", {{"Content-Length", std::to_string(kCap + 1)}}));
  ASSERT_FALSE(viaUpdater.has_value());
  EXPECT_EQ(viaUpdater.error().kind, DownloadKind::badServerResponse);
}

TEST_F(CurlHttpClientTest, UndeclaredBodyIsCappedWhileStreaming) {
  // A chunked response declares no length, so the cap can only be enforced while bytes stream in:
  // exactly kCap passes, and kCap + 1 fails with dataLengthExceedsMaximum.
  const auto exact = downloadFrom(chunkedResponse(std::string(kCap, 'a')));
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), kCap);

  const auto over = downloadFrom(chunkedResponse(std::string(kCap + 1, 'a')));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, DownloadKind::dataLengthExceedsMaximum);

  // An empty 200 body is a success with zero bytes, unlike the 204 refused above.
  const auto empty = downloadFrom(httpResponse(200, "OK", ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST_F(CurlHttpClientTest, CertificatesAreVerified) {
  // In each case the handshake must fail before any HTTP exchange: the head callback never runs
  // and the server records no request.
  const auto fetch = [](const LoopbackHttpsServer& server, const std::filesystem::path& trusted) {
    bool headSeen = false;
    const auto result = CurlHttpClient(CurlHttpClient::Options{trusted, false})
                            .get({server.url("/catalog.json"), 15, 30, {}},
                                 [&](const HttpClient::ResponseHead&) { return headSeen = true; },
                                 [](std::span<const std::uint8_t>) { return true; });
    EXPECT_FALSE(headSeen);
    EXPECT_TRUE(server.requests().empty());
    return result;
  };
  const auto serve = [](const TestCertificates& presented) {
    return std::make_unique<LoopbackHttpsServer>(presented,
                                                 [](const std::string&) { return httpResponse(200, "OK", "x"); });
  };

  // Signed by an authority the client does not trust.
  const auto untrusted = serve(TestCertificates::generate());
  // The server presents a freshly generated authority that the client does not trust.
  const auto unknownAuthority = fetch(*untrusted, authorityFile());
  ASSERT_FALSE(unknownAuthority.has_value());
  EXPECT_EQ(unknownAuthority.error().kind, HttpClient::ErrorKind::tlsFailure) << unknownAuthority.error().message;

  // Signed by a trusted authority, but for another host name.
  const TestCertificates otherHost = TestCertificates::generate({"example.invalid"});
  otherHost.writeAuthority(folder_ / "other-authority.pem");
  const auto misnamed = serve(otherHost);
  const auto wrongName = fetch(*misnamed, folder_ / "other-authority.pem");
  ASSERT_FALSE(wrongName.has_value());
  EXPECT_EQ(wrongName.error().kind, HttpClient::ErrorKind::tlsFailure) << wrongName.error().message;
}

TEST_F(CurlHttpClientTest, OnlyHttpsAddressesAreFetched) {
  LoopbackHttpsServer server(certificates_, [](const std::string&) { return httpResponse(200, "OK", "x"); });
  // Plain http on the server's own port, ftp and an unparsable string are all refused as
  // unsupportedAddress, and the server sees no connection, so the scheme is checked before
  // connecting.
  const std::string plain = "http://127.0.0.1:" + std::to_string(server.port()) + "/catalog.json";
  for (const std::string& address : {plain, std::string("ftp://127.0.0.1/catalog.json"), std::string("not a url")}) {
    SCOPED_TRACE(address);
    const auto result = client()->get({address, 15, 30, {}}, [](const auto&) { return true; },
                                      [](std::span<const std::uint8_t>) { return true; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, HttpClient::ErrorKind::unsupportedAddress);
  }
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(CurlHttpClientTest, StopRequestEndsTheTransfer) {
  LoopbackHttpsServer server(certificates_, [](const std::string&) { return chunkedResponse(std::string(kCap, 'a')); });
  std::size_t received = 0;
  const auto result = client()->get(
      {server.url("/catalog.json"), 15, 30, [] { return true; }}, [](const auto&) { return true; },
      [&](std::span<const std::uint8_t> piece) {
        received += piece.size();
        return true;
      });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, HttpClient::ErrorKind::stopped);
  EXPECT_LT(received, kCap);
}

}  // namespace
}  // namespace orvelo
