#pragma once
// The store of the downloaded replacement for the built-in compatibility catalog.
//
// A package (envelope) is accepted only when its Ed25519 signature over a fixed context value
// followed by the manifest verifies under the configured key, the manifest keeps its rules and
// the enclosed catalog's SHA-256 matches. Installation happens under an exclusive, non-blocking
// lock file (other processes of the user included), compares the package against the sequence
// and revision of the envelope on disk to refuse replays and out-of-order packages, and replaces
// "signed_compatibility_catalog.json" atomically with the envelope bytes exactly as received.
// current(at) says which catalog is in force at a moment, separately for display hints and for
// shadow parser plans.
//
// Owned by the catalog updater; used on the main thread only.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/StoredFileState.h"
#include "knowledge/CompatibilityCatalog.h"
#include "routing/DisplayModelCatalog.h"

namespace orvelo {

class SignedCompatibilityCatalog {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using PublicKey = std::array<std::uint8_t, 32>;
  using Date = std::chrono::system_clock::time_point;

  static constexpr std::string_view kFileName = "signed_compatibility_catalog.json";
  static constexpr std::string_view kLockSuffix = ".lock";
  static constexpr std::size_t kMaxEnvelopeBytes = 0x80000;
  static constexpr std::size_t kMaxManifestBytes = 2048;
  static constexpr std::size_t kSignatureBytes = 64;
  static constexpr std::size_t kMaxCatalogBytes = 0x40000;

  // Prepended to the manifest bytes before the signature is checked, so that a signature the
  // publisher's key made for any other purpose never verifies here: 35 bytes, one line of text.
  static std::span<const std::uint8_t> signingContext();

  enum class Action {
    replace,   // install a newer catalog
    rollback,  // go back to an older or equal catalog revision
    revoke,    // withdraw the downloaded catalog and switch shadow plans off
  };

  // The signed statement about a package. Integer times are seconds since 1970-01-01 UTC.
  struct Manifest {
    std::int64_t schemaVersion = 0;  // must be 1
    std::uint64_t sequence = 0;      // publication counter; each install needs a higher one
    std::int64_t minimumAppBuild = 0;
    std::int64_t issuedAt = 0;       // start of validity
    std::int64_t expiresAt = 0;      // end of validity, exclusive
    Action action = Action::replace;
    std::int64_t catalogRevision = 0;  // of the enclosed catalog, or revoked up to
    std::optional<std::string> catalogSHA256;  // lower-case hex digest of the enclosed catalog
    friend bool operator==(const Manifest&, const Manifest&) = default;
  };

  // The package as downloaded and stored: byte fields are standard Base64 in JSON.
  struct Envelope {
    Bytes manifest;   // exactly the bytes that were signed
    Bytes signature;  // Ed25519, 64 bytes
    std::optional<Bytes> catalog;  // absent for a revocation
    friend bool operator==(const Envelope&, const Envelope&) = default;
  };

  enum class InstallError {
    invalidPackage,     // oversized, malformed or badly signed; manifest or digest out of rule
    unsupportedBuild,   // this build is below the package's minimum
    unsupportedParser,  // the catalog needs a parser this build lacks
    outsideValidity,    // the date is outside issuedAt ..< expiresAt
    replay,             // sequence not above the installed package's
    invalidRevision,    // revision against the floor not as the action requires
  };

  // The lock file could not be opened, or another installer holds it. Kept apart from the other
  // file errors: a caller may simply try again later.
  struct LockUnavailable {
    std::string message;
  };

  // Why an installation failed: a package rule, the enclosed catalog's own refusal, a file
  // operation (creating the folder, reading the installed envelope, writing the new one), or
  // the lock.
  using InstallFailure = std::variant<InstallError, CompatibilityCatalog::LoadError, files::FileError, LockUnavailable>;

  // The catalogs in force at one moment.
  struct Selection {
    std::optional<CompatibilityCatalog> hints;        // for display hints
    std::optional<CompatibilityCatalog> shadowPlans;  // for shadow parser plans
    // The built-in display models with the hints catalog's records appended per key; the built-in
    // ones alone when the hints catalog carries none. Computed on each call.
    std::optional<DisplayModelCatalog> displayModels() const;
  };

  // The store over `directory`; reads an envelope already installed there, and starts empty when
  // there is none or it does not verify.
  SignedCompatibilityCatalog(std::filesystem::path directory, PublicKey publicKey, std::int64_t build,
                             std::optional<CompatibilityCatalog> bundled);

  // Verifies `envelope`, checks it against this build, the date and the envelope on disk, and
  // installs it. On any failure nothing changes, on disk or in memory.
  Expected<void, InstallFailure> install(std::span<const std::uint8_t> envelope, Date now);

  Selection current(Date at) const;

  const std::filesystem::path& url() const { return url_; }
  std::filesystem::path lockPath() const;
  // How the stored envelope was found at construction, and why it is not in force (naming no
  // path) when it was there and could not be used.
  StoredFileState fileState() const { return fileState_; }
  const std::optional<std::string>& loadProblem() const { return loadProblem_; }

  // `signedModels` appended key by key to `builtIn` (built-in records first); `signedModels`
  // alone without a built-in catalog.
  static DisplayModelCatalog mergedDisplayModels(const std::optional<DisplayModelCatalog>& builtIn,
                                                 const DisplayModelCatalog& signedModels);

 private:
  struct Package {
    Manifest manifest;
    std::optional<Bytes> catalog;
  };
  using ReadFailure = std::variant<InstallError, files::FileError>;

  static Expected<Package, InstallError> verify(std::span<const std::uint8_t> envelope, const PublicKey& publicKey);
  static Expected<std::optional<Package>, ReadFailure> read(const std::filesystem::path& url, const PublicKey& publicKey);
  void setCurrent(Package package);

  std::filesystem::path url_;
  PublicKey publicKey_;
  std::int64_t build_;
  std::optional<CompatibilityCatalog> bundled_;
  std::optional<Package> package_;
  std::optional<CompatibilityCatalog> activeCatalog_;
  StoredFileState fileState_ = StoredFileState::missing;
  std::optional<std::string> loadProblem_;
};

template <>
struct EnumText<SignedCompatibilityCatalog::Action> {
  using E = SignedCompatibilityCatalog::Action;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::replace, "replace"},
      {E::rollback, "rollback"},
      {E::revoke, "revoke"},
  }};
};

template <>
struct EnumText<SignedCompatibilityCatalog::InstallError> {
  using E = SignedCompatibilityCatalog::InstallError;
  static constexpr std::array<std::pair<E, std::string_view>, 6> entries{{
      {E::invalidPackage, "invalidPackage"},
      {E::unsupportedBuild, "unsupportedBuild"},
      {E::unsupportedParser, "unsupportedParser"},
      {E::outsideValidity, "outsideValidity"},
      {E::replay, "replay"},
      {E::invalidRevision, "invalidRevision"},
  }};
};

// For logs: the case name, the catalog's refusal, or the file error's reason (naming no path).
std::string describe(const SignedCompatibilityCatalog::InstallFailure& failure);

// Keys are the field names; an absent catalogSHA256 (or envelope catalog) is left out; byte
// fields are standard Base64.
void to_json(nlohmann::json& json, const SignedCompatibilityCatalog::Manifest& manifest);
void to_json(nlohmann::json& json, const SignedCompatibilityCatalog::Envelope& envelope);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<SignedCompatibilityCatalog::Manifest> {
  static Expected<SignedCompatibilityCatalog::Manifest, JsonError> decode(const Json& value);
};
// Base64 that is not canonical standard Base64 is an error.
template <>
struct JsonDecoder<SignedCompatibilityCatalog::Envelope> {
  static Expected<SignedCompatibilityCatalog::Envelope, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
