#pragma once
// Connects the signed catalog store to the publisher of replacement catalogs: reads the download
// configuration (catalog address, publisher key, build number) from the application information,
// owns the store, and downloads the signed envelope over HTTPS with redirects refused, fixed
// time-outs and a hard size cap. Without a complete and valid configuration there is no updater
// and the built-in catalog alone is in force.
//
// store() is used on the main thread. download() blocks and runs on a worker thread; it reads
// only the immutable address and the HTTP client, so it may run while the main thread uses the
// store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/AppInfo.h"
#include "foundation/Result.h"
#include "foundation/Url.h"
#include "knowledge/CompatibilityCatalog.h"
#include "knowledge/SignedCompatibilityCatalog.h"
#include "ports/HttpClient.h"

namespace orvelo {

class CompatibilityCatalogUpdater {
 public:
  // Larger bodies are cut off while streaming: the envelope limit of the store.
  static constexpr std::size_t kMaxBodyBytes = SignedCompatibilityCatalog::kMaxEnvelopeBytes;
  static constexpr double kRequestTimeoutSeconds = 15;   // without data
  static constexpr double kResourceTimeoutSeconds = 30;  // for the whole transfer

  // Why the download is switched off.
  enum class ConfigurationError {
    missingCatalogURL,  // "OrveloCompatibilityCatalogURL" not set
    invalidCatalogURL,  // not https exactly, no host, or with user, password, query or fragment
    missingPublicKey,   // "OrveloCompatibilityPublicKey" not set
    invalidPublicKey,   // not standard Base64 of a 32-byte Ed25519 key
    missingBuild,       // "CFBundleVersion" not set
    invalidBuild,       // not a whole decimal number above 0 (a dotted build is refused)
  };

  struct DownloadError {
    enum class Kind {
      badServerResponse,         // status other than 200 (redirects included), another address, or a declared length above the cap
      dataLengthExceedsMaximum,  // the body grew beyond the cap
      transport,                 // the client's own failure: network, TLS, time-out
    };
    Kind kind;
    std::optional<HttpClient::Error> transport;  // for `transport`
  };

  // Reads the configuration from `info` and creates the updater with its store over `directory`
  // (which reads any envelope already installed there). `bundled` is the built-in catalog.
  static Expected<std::shared_ptr<CompatibilityCatalogUpdater>, ConfigurationError> make(
      const std::filesystem::path& directory, const AppInfo& info, std::shared_ptr<HttpClient> client,
      std::optional<CompatibilityCatalog> bundled);
  // The same with CompatibilityCatalog::bundled().
  static Expected<std::shared_ptr<CompatibilityCatalogUpdater>, ConfigurationError> make(
      const std::filesystem::path& directory, const AppInfo& info, std::shared_ptr<HttpClient> client);

  SignedCompatibilityCatalog& store() { return store_; }
  const SignedCompatibilityCatalog& store() const { return store_; }
  const Url& url() const { return url_; }

  // Fetches the envelope. It is not installed here: the caller passes the bytes to
  // store().install(...) on the main thread.
  // `shouldStop` cancels the transfer (the client's error `stopped`).
  Expected<std::vector<std::uint8_t>, DownloadError> download(std::function<bool()> shouldStop = {}) const;

  // The configuration rules, one value at a time.
  static std::optional<Url> catalogURL(std::string_view text);
  static std::optional<SignedCompatibilityCatalog::PublicKey> publicKey(std::string_view base64);
  static std::optional<std::int64_t> buildNumber(std::string_view text);

  // A sentence for the log saying why there is no download.
  static std::string_view explanation(ConfigurationError error);

  CompatibilityCatalogUpdater(SignedCompatibilityCatalog store, Url url, std::shared_ptr<HttpClient> client)
      : store_(std::move(store)), url_(std::move(url)), client_(std::move(client)) {}

 private:
  SignedCompatibilityCatalog store_;
  Url url_;
  std::shared_ptr<HttpClient> client_;
};

template <>
struct EnumText<CompatibilityCatalogUpdater::ConfigurationError> {
  using E = CompatibilityCatalogUpdater::ConfigurationError;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::missingCatalogURL, "missingCatalogURL"},
      {E::invalidCatalogURL, "invalidCatalogURL"},
      {E::missingPublicKey, "missingPublicKey"},
      {E::invalidPublicKey, "invalidPublicKey"},
      {E::missingBuild, "missingBuild"},
      {E::invalidBuild, "invalidBuild"},
  }};
};

template <>
struct EnumText<CompatibilityCatalogUpdater::DownloadError::Kind> {
  using E = CompatibilityCatalogUpdater::DownloadError::Kind;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::badServerResponse, "badServerResponse"},
      {E::dataLengthExceedsMaximum, "dataLengthExceedsMaximum"},
      {E::transport, "transport"},
  }};
};

}  // namespace orvelo
