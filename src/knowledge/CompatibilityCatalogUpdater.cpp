/*
 * Reads and checks the three download settings one value at a time, builds the updater with its
 * store once all of them pass, and fetches the signed envelope through the HTTP client. make()
 * stops at the first missing or invalid setting in a fixed order (address, key, build), so the
 * error names only that first problem; explanation() turns it into a log sentence. download()
 * judges the response head in one callback and caps the body in another; both record their refusal
 * in a local that is read before the client's own result.
 */
#include "knowledge/CompatibilityCatalogUpdater.h"

#include <charconv>

#include "foundation/Base64.h"

namespace orvelo {

std::optional<Url> CompatibilityCatalogUpdater::catalogURL(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) return std::nullopt;
  // The scheme exactly as written: no case folding.
  if (url->scheme() != "https") return std::nullopt;
  // A host that is present but empty is refused just like an absent one.
  if (!url->host() || url->host()->empty()) return std::nullopt;
  // Credentials, a query or a fragment each refuse the address, so only a bare https address with
  // a host is kept.
  if (url->user() || url->password() || url->query() || url->fragment()) return std::nullopt;
  return url;
}

std::optional<SignedCompatibilityCatalog::PublicKey> CompatibilityCatalogUpdater::publicKey(std::string_view base64) {
  const auto bytes = base64Decode(base64);
  SignedCompatibilityCatalog::PublicKey key{};
  // The decoded bytes must fill the key exactly: shorter or longer input, or text that
  // base64Decode refuses, gives no key.
  if (!bytes || bytes->size() != key.size()) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

// Accepts at most one sign followed by decimal digits only; e.g. "+42" gives 42, while "-42", "0",
// "4.2", "++4" and "" all give nothing.
std::optional<std::int64_t> CompatibilityCatalogUpdater::buildNumber(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // std::from_chars accepts a leading '-' for signed integers, so a second sign is refused here
  // rather than left to the parse.
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value beyond the int64 range sets an error, and any trailing character such as the '.' in
  // "4.2" leaves `end` short of the text's end.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // A '-' sign refuses the text even when the value is 0, and 0 itself is refused as not above 0.
  if (negative || value <= 0) return std::nullopt;
  return value;
}

std::string_view CompatibilityCatalogUpdater::explanation(ConfigurationError error) {
  switch (error) {
    case ConfigurationError::missingCatalogURL:
      return "no catalog address is configured (OrveloCompatibilityCatalogURL)";
    case ConfigurationError::invalidCatalogURL:
      return "the configured catalog address is not a plain https address (OrveloCompatibilityCatalogURL)";
    case ConfigurationError::missingPublicKey:
      return "no catalog signing key is configured (OrveloCompatibilityPublicKey)";
    case ConfigurationError::invalidPublicKey:
      return "the configured catalog signing key is not a Base64 Ed25519 public key (OrveloCompatibilityPublicKey)";
    case ConfigurationError::missingBuild:
      return "the application has no build number (CFBundleVersion)";
    case ConfigurationError::invalidBuild:
      return "the application's build number is not a whole number above 0 (CFBundleVersion)";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "the download configuration is invalid";
}

// The checks run in the order address, key, build, and the first failure is returned; the store is
// constructed only when all three pass, so a bad configuration never creates one over `directory`.
Expected<std::shared_ptr<CompatibilityCatalogUpdater>, CompatibilityCatalogUpdater::ConfigurationError>
CompatibilityCatalogUpdater::make(const std::filesystem::path& directory, const AppInfo& info,
                                  std::shared_ptr<HttpClient> client, std::optional<CompatibilityCatalog> bundled) {
  const auto urlText = info.value(AppInfo::kCatalogURLKey);
  if (!urlText) return Unexpected(ConfigurationError::missingCatalogURL);
  auto url = catalogURL(*urlText);
  if (!url) return Unexpected(ConfigurationError::invalidCatalogURL);

  const auto keyText = info.value(AppInfo::kCatalogPublicKeyKey);
  if (!keyText) return Unexpected(ConfigurationError::missingPublicKey);
  const auto key = publicKey(*keyText);
  if (!key) return Unexpected(ConfigurationError::invalidPublicKey);

  const auto buildText = info.value(AppInfo::kBuildVersionKey);
  if (!buildText) return Unexpected(ConfigurationError::missingBuild);
  const auto build = buildNumber(*buildText);
  if (!build) return Unexpected(ConfigurationError::invalidBuild);

  SignedCompatibilityCatalog store(directory, *key, *build, std::move(bundled));
  return std::make_shared<CompatibilityCatalogUpdater>(std::move(store), std::move(*url), std::move(client));
}

Expected<std::shared_ptr<CompatibilityCatalogUpdater>, CompatibilityCatalogUpdater::ConfigurationError>
CompatibilityCatalogUpdater::make(const std::filesystem::path& directory, const AppInfo& info,
                                  std::shared_ptr<HttpClient> client) {
  return make(directory, info, std::move(client), CompatibilityCatalog::bundled());
}

Expected<std::vector<std::uint8_t>, CompatibilityCatalogUpdater::DownloadError> CompatibilityCatalogUpdater::download(
    std::function<bool()> shouldStop) const {
  std::vector<std::uint8_t> body;
  std::optional<DownloadError::Kind> refusal;
  // Set by onHead, so a client that reports success without ever delivering a head is still
  // treated as a bad response below.
  bool sawHead = false;

  // The response is judged before a body byte is read; a redirect arrives here as its own 3xx.
  const auto onHead = [&](const HttpClient::ResponseHead& head) {
    sawHead = true;
    // The final address in the head must equal the configured text, so a response from any other
    // address is refused, not only a 3xx status. A declared length above the cap is refused before
    // any body arrives; an absent length is left to onBody.
    if (head.status != 200 || head.url != url_.text() || (head.contentLength && *head.contentLength > kMaxBodyBytes)) {
      refusal = DownloadError::Kind::badServerResponse;
      return false;
    }
    return true;
  };
  // Counted as it streams, whatever length the server declared.
  const auto onBody = [&](std::span<const std::uint8_t> chunk) {
    // Written as a subtraction so the check cannot overflow: body.size() never exceeds
    // kMaxBodyBytes, so the difference is the room left. With a cap of 100 and 90 bytes held, a
    // 10-byte chunk fits and an 11-byte chunk is refused.
    if (chunk.size() > kMaxBodyBytes - body.size()) {
      refusal = DownloadError::Kind::dataLengthExceedsMaximum;
      return false;
    }
    body.insert(body.end(), chunk.begin(), chunk.end());
    return true;
  };

  // shouldStop is moved into the request, so the client is the one that polls it during the
  // transfer.
  const HttpClient::Request request{url_.text(), kRequestTimeoutSeconds, kResourceTimeoutSeconds,
                                    std::move(shouldStop)};
  const auto result = client_->get(request, onHead, onBody);
  // A refusal is checked before the client's result, so the reason a callback gave wins over
  // whatever the client returns after that callback answered false.
  if (refusal) return Unexpected(DownloadError{*refusal, std::nullopt});
  if (!result) return Unexpected(DownloadError{DownloadError::Kind::transport, result.error()});
  if (!sawHead) return Unexpected(DownloadError{DownloadError::Kind::badServerResponse, std::nullopt});
  return body;
}

}  // namespace orvelo
