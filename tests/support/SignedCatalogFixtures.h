#pragma once
// Signed catalog packages for tests: a manifest with valid defaults, signed at test time with a
// key generated for the test (no private key is stored anywhere).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Crypto.h"
#include "knowledge/SignedCompatibilityCatalog.h"
#include "support/CatalogFixtures.h"
#include "support/TestSigning.h"

namespace orvelo::catalogfx {

using Bytes = std::vector<std::uint8_t>;
using Manifest = SignedCompatibilityCatalog::Manifest;
using Action = SignedCompatibilityCatalog::Action;

inline constexpr std::int64_t kIssuedAt = 1'700'000'000;
inline constexpr std::int64_t kExpiresAt = 1'900'000'000;

inline SignedCompatibilityCatalog::Date dateAt(std::int64_t seconds) {
  return SignedCompatibilityCatalog::Date{std::chrono::seconds{seconds}};
}
// Inside every default manifest's validity window.
inline const SignedCompatibilityCatalog::Date kNow = dateAt(1'800'000'000);

inline Bytes textBytes(const std::string& text) { return {text.begin(), text.end()}; }

// The bytes of a valid catalog document of this revision (no rows).
inline Bytes catalogBytes(std::int64_t revision) { return bytesOf(emptyDocument(revision)); }

// A manifest for `action` naming `revision`, valid from kIssuedAt to kExpiresAt for build 1 and
// up; for replace and rollback it carries the digest of `catalog`.
inline Manifest manifestFor(Action action, std::uint64_t sequence, std::int64_t revision,
                            const std::optional<Bytes>& catalog) {
  Manifest m;
  m.schemaVersion = 1;
  m.sequence = sequence;
  m.minimumAppBuild = 1;
  m.issuedAt = kIssuedAt;
  m.expiresAt = kExpiresAt;
  m.action = action;
  m.catalogRevision = revision;
  if (catalog) m.catalogSHA256 = sha256Hex(*catalog);
  return m;
}

inline Bytes manifestBytes(const Manifest& manifest) { return textBytes(nlohmann::json(manifest).dump()); }

// Context + manifest, as the publisher signs it.
inline Bytes signedMessage(const Bytes& manifest) {
  Bytes message(SignedCompatibilityCatalog::signingContext().begin(), SignedCompatibilityCatalog::signingContext().end());
  message.insert(message.end(), manifest.begin(), manifest.end());
  return message;
}

inline Bytes envelopeBytes(const SignedCompatibilityCatalog::Envelope& envelope) {
  return textBytes(nlohmann::json(envelope).dump());
}

// A complete, correctly signed envelope.
inline Bytes signedEnvelope(const testsupport::TestSigningKey& key, const Bytes& manifest,
                            const std::optional<Bytes>& catalog) {
  const auto signature = key.sign(signedMessage(manifest));
  return envelopeBytes({manifest, Bytes(signature.begin(), signature.end()), catalog});
}

inline Bytes signedEnvelope(const testsupport::TestSigningKey& key, const Manifest& manifest,
                            const std::optional<Bytes>& catalog) {
  return signedEnvelope(key, manifestBytes(manifest), catalog);
}

// A replace package of a fresh catalog of `revision`.
inline Bytes replacePackage(const testsupport::TestSigningKey& key, std::uint64_t sequence, std::int64_t revision) {
  const Bytes catalog = catalogBytes(revision);
  return signedEnvelope(key, manifestFor(Action::replace, sequence, revision, catalog), catalog);
}

}  // namespace orvelo::catalogfx
