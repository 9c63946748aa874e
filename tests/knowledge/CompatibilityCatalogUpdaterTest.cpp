#include "knowledge/CompatibilityCatalogUpdater.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "support/ScriptedHttpClient.h"
#include "support/SignedCatalogFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace catalogfx;
using ConfigurationError = CompatibilityCatalogUpdater::ConfigurationError;
using DownloadKind = CompatibilityCatalogUpdater::DownloadError::Kind;
using testsupport::ScriptedHttpClient;
using testsupport::TestSigningKey;

constexpr const char* kVersionedCatalogURL = "https://catalog.example.com/v1/catalog.json";

class CompatibilityCatalogUpdaterTest : public ::testing::Test {
 protected:
  AppInfo::Values configuration() const {
    return {{std::string(AppInfo::kCatalogURLKey), kVersionedCatalogURL},
            {std::string(AppInfo::kCatalogPublicKeyKey), base64Encode(key_.publicKeyBytes())},
            {std::string(AppInfo::kBuildVersionKey), "12"}};
  }

  Expected<std::shared_ptr<CompatibilityCatalogUpdater>, ConfigurationError> make(const AppInfo::Values& values) {
    return CompatibilityCatalogUpdater::make(folder_.path(), AppInfo(values), client_,
                                             CompatibilityCatalog::fromData(catalogBytes(7)).value());
  }

  std::shared_ptr<CompatibilityCatalogUpdater> updater() {
    auto made = make(configuration());
    EXPECT_TRUE(made.has_value());
    return made ? *made : nullptr;
  }

  TestSigningKey key_ = TestSigningKey::generate();
  testing::TemporaryFolder folder_;
  std::shared_ptr<ScriptedHttpClient> client_ = std::make_shared<ScriptedHttpClient>();
};

TEST_F(CompatibilityCatalogUpdaterTest, ConfigurationMustBeCompleteAndWellFormed) {
  struct Case {
    const char* key;
    std::optional<std::string> value;  // none: the key is missing
    ConfigurationError expected;
  };
  const std::string url(AppInfo::kCatalogURLKey);
  const std::string publicKey(AppInfo::kCatalogPublicKeyKey);
  const std::string build(AppInfo::kBuildVersionKey);
  const std::vector<std::uint8_t> key33(33, 7);
  const std::vector<std::uint8_t> key31(31, 7);
  const std::vector<Case> cases = {
      {url.c_str(), std::nullopt, ConfigurationError::missingCatalogURL},
      {url.c_str(), "http://catalog.example.com/c.json", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "HTTPS://catalog.example.com/c.json", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "https://user@catalog.example.com/c.json", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "https://user:secret@catalog.example.com/c.json", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "https://catalog.example.com/c.json?v=1", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "https://catalog.example.com/c.json#top", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "https:///c.json", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "catalog.json", ConfigurationError::invalidCatalogURL},
      {url.c_str(), "https://catalog example.com/", ConfigurationError::invalidCatalogURL},
      {publicKey.c_str(), std::nullopt, ConfigurationError::missingPublicKey},
      {publicKey.c_str(), "not base64!", ConfigurationError::invalidPublicKey},
      {publicKey.c_str(), base64Encode(key31), ConfigurationError::invalidPublicKey},
      {publicKey.c_str(), base64Encode(key33), ConfigurationError::invalidPublicKey},
      {build.c_str(), std::nullopt, ConfigurationError::missingBuild},
      {build.c_str(), "", ConfigurationError::missingBuild},
      {build.c_str(), "0", ConfigurationError::invalidBuild},
      {build.c_str(), "-5", ConfigurationError::invalidBuild},
      {build.c_str(), "12a", ConfigurationError::invalidBuild},
      {build.c_str(), "1.0", ConfigurationError::invalidBuild},
      {build.c_str(), "1.2.3", ConfigurationError::invalidBuild},
      {build.c_str(), "+-7", ConfigurationError::invalidBuild},
      {build.c_str(), "99999999999999999999", ConfigurationError::invalidBuild},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.value_or("(missing)"));
    auto values = configuration();
    if (c.value) {
      values[c.key] = *c.value;
    } else {
      values.erase(c.key);
    }
    const auto made = make(values);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), c.expected);
  }
  // With a line break inside, the key is not strict Base64 either.
  std::string wrapped = base64Encode(key_.publicKeyBytes());
  wrapped.insert(20, "\n");
  auto values = configuration();
  values[publicKey] = wrapped;
  EXPECT_EQ(make(values).error(), ConfigurationError::invalidPublicKey);

  EXPECT_EQ(CompatibilityCatalogUpdater::buildNumber("+7"), 7);
  EXPECT_EQ(CompatibilityCatalogUpdater::buildNumber("9223372036854775807"), INT64_MAX);
  values = configuration();
  values[url] = "https://catalog.example.com:8443/c.json";
  values[build] = "+7";
  EXPECT_TRUE(make(values).has_value());
}

TEST_F(CompatibilityCatalogUpdaterTest, StoreReadsAnInstalledEnvelope) {
  const Bytes envelope = replacePackage(key_, 1, 8);
  ASSERT_TRUE(updater()->store().install(envelope, kNow).has_value());
  EXPECT_EQ(updater()->store().current(kNow).hints->revision(), 8);
  EXPECT_EQ(updater()->store().url(), folder_ / "signed_compatibility_catalog.json");
}

ScriptedHttpClient::Response response(int status, std::string url, std::optional<std::uint64_t> length,
                                      std::vector<std::vector<std::uint8_t>> body = {}) {
  return {HttpClient::ResponseHead{status, std::move(url), length}, std::move(body)};
}

std::vector<std::vector<std::uint8_t>> pieces(std::size_t total, std::size_t pieceSize = 64 * 1024) {
  std::vector<std::vector<std::uint8_t>> out;
  for (std::size_t sent = 0; sent < total; sent += pieceSize) {
    out.emplace_back(std::min(pieceSize, total - sent), std::uint8_t{'x'});
  }
  return out;
}

TEST_F(CompatibilityCatalogUpdaterTest, DownloadAcceptsOnlyA200FromTheConfiguredAddressWithinTheCap) {
  const auto up = updater();
  const std::size_t cap = CompatibilityCatalogUpdater::kMaxBodyBytes;

  client_->respond(response(200, kVersionedCatalogURL, std::nullopt, pieces(cap)));
  const auto full = up->download();
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->size(), cap);
  const auto request = client_->requests().back();
  EXPECT_EQ(request.url, kVersionedCatalogURL);
  EXPECT_EQ(request.idleTimeoutSeconds, 15);
  EXPECT_EQ(request.totalTimeoutSeconds, 30);

  struct Case {
    const char* name;
    ScriptedHttpClient::Response response;
    DownloadKind expected;
    std::size_t piecesRead;
  };
  const std::vector<Case> cases = {
      {"moved permanently", response(301, kVersionedCatalogURL, 0), DownloadKind::badServerResponse, 0},
      {"found", response(302, kVersionedCatalogURL, std::nullopt, pieces(10)), DownloadKind::badServerResponse, 0},
      {"not found", response(404, kVersionedCatalogURL, std::nullopt, pieces(10)), DownloadKind::badServerResponse, 0},
      {"another address", response(200, "https://catalog.example.com/other.json", std::nullopt, pieces(10)),
       DownloadKind::badServerResponse, 0},
      {"declared one byte too long", response(200, kVersionedCatalogURL, cap + 1, pieces(10)), DownloadKind::badServerResponse, 0},
      {"undeclared one byte too long", response(200, kVersionedCatalogURL, std::nullopt, pieces(cap + 1)),
       DownloadKind::dataLengthExceedsMaximum, pieces(cap + 1).size()},
      {"declared short, sent long", response(200, kVersionedCatalogURL, 10, pieces(cap + 100, 1000)),
       DownloadKind::dataLengthExceedsMaximum, cap / 1000 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = client_->bodyPiecesDelivered();
    client_->respond(c.response);
    const auto result = up->download();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.expected);
    EXPECT_EQ(client_->bodyPiecesDelivered() - before, c.piecesRead);
  }

  client_->fail({HttpClient::ErrorKind::timedOut, "no data for 15 s"});
  const auto timedOut = up->download();
  ASSERT_FALSE(timedOut.has_value());
  EXPECT_EQ(timedOut.error().kind, DownloadKind::transport);
  EXPECT_EQ(timedOut.error().transport->kind, HttpClient::ErrorKind::timedOut);
}

TEST_F(CompatibilityCatalogUpdaterTest, EmptyBodyDownloadsButDoesNotInstall) {
  const auto up = updater();
  client_->respond(response(200, kVersionedCatalogURL, 0));
  const auto body = up->download();
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(body->empty());
  const auto installed = up->store().install(*body, kNow);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(std::get<SignedCompatibilityCatalog::InstallError>(installed.error()),
            SignedCompatibilityCatalog::InstallError::invalidPackage);
}

}  // namespace
}  // namespace orvelo
