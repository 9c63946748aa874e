/*
 * Verifies, stores and selects signed compatibility catalog packages. verify decodes the Base64
 * envelope, checks the Ed25519 signature over the signing context plus the manifest bytes, then
 * the manifest rules and the catalog digest; read applies it to the file on disk and tells a
 * missing file apart from an unreadable or invalid one. The constructor loads the stored envelope
 * through setCurrent. install checks a new envelope, then takes the lock file, compares the
 * envelope with the one on disk, writes it atomically, and only then replaces package_ and
 * activeCatalog_. current reads those two fields and the bundled catalog to choose the catalog for
 * hints and the one for shadow plans.
 */
#include "knowledge/SignedCompatibilityCatalog.h"

#include <algorithm>

#include "foundation/Base64.h"
#include "foundation/Crypto.h"
#include "foundation/JsonCoding.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using InstallError = SignedCompatibilityCatalog::InstallError;
using Action = SignedCompatibilityCatalog::Action;

constexpr std::string_view kSigningContext = "com.orvelo.compatibility-catalog/1\n";
// The signature covers these bytes, so any change to the literal makes every package signed so far
// fail; the assertion keeps the literal in step with the length the header gives.
static_assert(kSigningContext.size() == 35);

// Whole seconds since 1970 at or before `date`: issuedAt <= now < expiresAt holds for integer
// bounds exactly when it holds for this floor, so no fraction needs comparing.
std::int64_t floorSeconds(SignedCompatibilityCatalog::Date date) {
  // floor rounds toward negative infinity, so 100.7 s gives 100 and -0.5 s gives -1. With issuedAt
  // 100, a date of 99.9 s floors to 99 and is refused, and 100.0 s is accepted.
  return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

// Half-open window: with issuedAt 1000 and expiresAt 2000, the time 1999.9 s floors to 1999 and is
// inside, and 2000.0 s is outside.
bool isWithinValidity(const SignedCompatibilityCatalog::Manifest& manifest, SignedCompatibilityCatalog::Date date) {
  const std::int64_t now = floorSeconds(date);
  return manifest.issuedAt <= now && now < manifest.expiresAt;
}

// Field decoder for the three envelope byte fields. A non-string value is a type mismatch, and a
// decoding failure reports the problem kind and the byte offset.
Expected<SignedCompatibilityCatalog::Bytes, JsonError> decodeBase64(const json::Json& value) {
  if (!value.is_string()) return Unexpected(json::typeMismatch("a Base64 string", value));
  auto bytes = base64Decode(value.get_ref<const std::string&>());
  if (!bytes) {
    return Unexpected(JsonError{"", "not standard Base64 (" + std::string(toString(bytes.error().problem)) +
                                        " at " + std::to_string(bytes.error().offset) + ")"});
  }
  return std::move(*bytes);
}

}  // namespace

// The view points into the string literal, which has static storage, so the span stays valid for
// the whole program.
std::span<const std::uint8_t> SignedCompatibilityCatalog::signingContext() {
  return {reinterpret_cast<const std::uint8_t*>(kSigningContext.data()), kSigningContext.size()};
}

SignedCompatibilityCatalog::SignedCompatibilityCatalog(std::filesystem::path directory, PublicKey publicKey,
                                                       std::int64_t build, std::optional<CompatibilityCatalog> bundled)
    : url_(std::move(directory) / std::string(kFileName)),
      publicKey_(publicKey),
      build_(build),
      bundled_(std::move(bundled)) {
  // A missing or bad stored envelope leaves the store empty: the built-in catalog is in force.
  // Neither an unreadable nor an invalid one is ever replaced or moved: its sequence and revision
  // are the floor every later package must pass, so installations stay refused until it is
  // readable again or removed by hand.
  auto stored = read(url_, publicKey_);
  // stored holds a value but no package only when the file does not exist: fileState_ keeps its
  // default and loadProblem_ stays empty.
  if (stored) {
    if (!*stored) return;
    // The file counts as loaded even when setCurrent cannot use its catalog; current then falls
    // back to the built-in one.
    fileState_ = StoredFileState::loaded;
    setCurrent(std::move(**stored));
    return;
  }
  // read fails with a FileError for I/O problems and with an InstallError for a file that does not
  // verify, an oversized file included.
  if (const auto* error = std::get_if<files::FileError>(&stored.error())) {
    fileState_ = StoredFileState::unreadable;
    loadProblem_ = "could not be read (" + error->reason + ")";
  } else {
    fileState_ = StoredFileState::invalid;
    loadProblem_ = "is invalid (" + std::string(toString(std::get<InstallError>(stored.error()))) + ")";
  }
  Logger("SignedCompatibilityCatalog")
      .error("The installed compatibility catalog {}; the built-in catalog is in force and the file is left as it is",
             pub(*loadProblem_));
}

// A sibling of the catalog file in the same folder, with the lock suffix appended to the full file
// name.
std::filesystem::path SignedCompatibilityCatalog::lockPath() const {
  return url_.parent_path() / (url_.filename().string() + std::string(kLockSuffix));
}

Expected<SignedCompatibilityCatalog::Package, InstallError> SignedCompatibilityCatalog::verify(
    std::span<const std::uint8_t> bytes, const PublicKey& publicKey) {
  const auto invalid = Unexpected(InstallError::invalidPackage);
  // The size cap comes before any parsing, so an oversized input is never decoded.
  if (bytes.size() > kMaxEnvelopeBytes) return invalid;
  auto envelope = json::decodeDocument<Envelope>(bytes);
  if (!envelope) return invalid;
  // Both lengths are checked before the signature, so the verifier only ever sees a bounded
  // message and a 64-byte signature.
  if (envelope->manifest.size() > kMaxManifestBytes || envelope->signature.size() != kSignatureBytes) return invalid;

  // The signature is checked before a single manifest byte is interpreted.
  Bytes message(signingContext().begin(), signingContext().end());
  message.insert(message.end(), envelope->manifest.begin(), envelope->manifest.end());
  if (!verifyEd25519(publicKey, message, envelope->signature)) return invalid;

  auto manifest = json::decodeDocument<Manifest>(envelope->manifest);
  if (!manifest) return invalid;
  const Manifest& m = *manifest;
  // With no envelope installed, any sequence passes the replay check in install; the rules here
  // only rule out 0, a schema other than 1, revisions or times below 1, and an empty validity
  // window.
  if (m.schemaVersion != 1 || m.sequence == 0 || m.minimumAppBuild < 1 || m.catalogRevision < 1 || m.issuedAt < 1 ||
      m.issuedAt >= m.expiresAt) {
    return invalid;
  }
  // A revoke carries neither a catalog nor a digest; replace and rollback need both, within the
  // size cap.
  switch (m.action) {
    case Action::revoke:
      if (envelope->catalog || m.catalogSHA256) return invalid;
      break;
    case Action::replace:
    case Action::rollback:
      if (!envelope->catalog || envelope->catalog->size() > kMaxCatalogBytes || !m.catalogSHA256) return invalid;
      // Compared character for character: the digest is published in lower case only.
      if (*m.catalogSHA256 != sha256Hex(*envelope->catalog)) return invalid;
      break;
  }
  // The catalog bytes are returned undecoded: install and setCurrent parse them as a
  // CompatibilityCatalog.
  return Package{std::move(*manifest), std::move(envelope->catalog)};
}

Expected<std::optional<SignedCompatibilityCatalog::Package>, SignedCompatibilityCatalog::ReadFailure>
SignedCompatibilityCatalog::read(const std::filesystem::path& url, const PublicKey& publicKey) {
  // read checks no validity window or build, so an expired envelope still loads; current decides
  // whether it takes effect.
  auto bytes = files::readFileCapped(url, kMaxEnvelopeBytes);
  if (!bytes) {
    switch (bytes.error().kind) {
      case files::FileErrorKind::noSuchFile:
        // A missing file is success with no package: nothing is installed yet.
        return std::optional<Package>{};
      case files::FileErrorKind::tooLarge:
        // An oversized file is no valid envelope.
        return Unexpected(ReadFailure(InstallError::invalidPackage));
      case files::FileErrorKind::locked:
      case files::FileErrorKind::notRegularFile:
      case files::FileErrorKind::other:
        return Unexpected(ReadFailure(std::move(bytes.error())));
    }
  }
  auto package = verify(*bytes, publicKey);
  // A verification failure is passed on as the InstallError that verify returned.
  if (!package) return Unexpected(ReadFailure(package.error()));
  return std::optional<Package>(std::move(*package));
}

// The package is kept even when its catalog fails to decode, has a different revision or needs a
// parser this build lacks. In that case activeCatalog_ stays empty and current falls back to the
// built-in catalog. For a revoke, activeCatalog_ is always empty.
void SignedCompatibilityCatalog::setCurrent(Package package) {
  activeCatalog_.reset();
  if (package.catalog) {
    auto catalog = CompatibilityCatalog::fromData(*package.catalog);
    if (catalog && catalog->revision() == package.manifest.catalogRevision && catalog->hasRequiredParsers()) {
      activeCatalog_ = std::move(*catalog);
    }
  }
  package_ = std::move(package);
}

Expected<void, SignedCompatibilityCatalog::InstallFailure> SignedCompatibilityCatalog::install(
    std::span<const std::uint8_t> envelope, Date now) {
  auto verified = verify(envelope, publicKey_);
  if (!verified) return Unexpected(InstallFailure(verified.error()));
  Package& package = *verified;
  const Manifest& manifest = package.manifest;

  if (!isWithinValidity(manifest, now)) return Unexpected(InstallFailure(InstallError::outsideValidity));
  if (build_ < manifest.minimumAppBuild) return Unexpected(InstallFailure(InstallError::unsupportedBuild));

  // These are the same checks setCurrent makes, but here each one has its own error. The checks
  // run before any file is touched, so a bad catalog never reaches the disk.
  std::optional<CompatibilityCatalog> catalog;
  if (package.catalog) {
    auto decoded = CompatibilityCatalog::fromData(*package.catalog);
    if (!decoded) return Unexpected(InstallFailure(std::move(decoded.error())));
    if (decoded->revision() != manifest.catalogRevision) return Unexpected(InstallFailure(InstallError::invalidRevision));
    if (!decoded->hasRequiredParsers()) return Unexpected(InstallFailure(InstallError::unsupportedParser));
    catalog = std::move(*decoded);
  }

  // The folder is created before the lock is taken because the lock file lives in it.
  if (auto created = files::createDirectories(url_.parent_path()); !created) {
    return Unexpected(InstallFailure(std::move(created.error())));
  }
  // Held until this function returns; the floor below is read from disk under it, so two
  // installers (in any process) cannot both pass against the same stored envelope.
  auto lock = files::LockFile::acquire(lockPath());
  if (!lock) return Unexpected(InstallFailure(LockUnavailable{lock.error().reason}));

  // The floor comes from the file, not from package_, so an envelope that another process
  // installed after construction still counts.
  auto stored = read(url_, publicKey_);
  if (!stored) {
    // Any read failure, whether an unreadable or an invalid envelope, stops the install; the visit
    // maps either kind to the matching InstallFailure alternative.
    return std::visit([](auto&& failure) { return Expected<void, InstallFailure>(Unexpected(InstallFailure(failure))); },
                      std::move(stored.error()));
  }
  const std::optional<Package>& installed = *stored;

  // Sequences must rise strictly: installing the same package twice is a replay.
  if (installed && manifest.sequence <= installed->manifest.sequence) {
    return Unexpected(InstallFailure(InstallError::replay));
  }
  // Example: stored revision 5 and bundled revision 7 give a floor of 7. A replace then needs 8 or
  // more, a rollback 7 or less, and a revoke 7 or more. With neither, the floor is 0.
  const std::int64_t floor = std::max(installed ? installed->manifest.catalogRevision : 0,
                                      bundled_ ? bundled_->revision() : 0);
  const std::int64_t revision = manifest.catalogRevision;
  bool revisionFits = false;
  switch (manifest.action) {
    case Action::replace:
      revisionFits = revision > floor;
      break;
    case Action::rollback:
      revisionFits = revision <= floor;
      break;
    case Action::revoke:
      revisionFits = revision >= floor;
      break;
  }
  if (!revisionFits) return Unexpected(InstallFailure(InstallError::invalidRevision));

  // The received bytes are written unchanged, so the stored file verifies again under the same
  // signature. Memory changes only after the write succeeds.
  if (auto written = files::writeFileAtomically(url_, envelope); !written) {
    return Unexpected(InstallFailure(std::move(written.error())));
  }
  package_ = std::move(package);
  activeCatalog_ = std::move(catalog);
  return {};
}

SignedCompatibilityCatalog::Selection SignedCompatibilityCatalog::current(Date at) const {
  // With nothing installed, the bundled catalog serves both purposes, or neither when there is
  // none.
  const Selection builtIn{bundled_, bundled_};
  if (!package_) return builtIn;
  const Manifest& manifest = package_->manifest;
  switch (manifest.action) {
    case Action::revoke:
      // Shadow plans stay off whatever the validity window and build say.
      return Selection{bundled_, std::nullopt};
    case Action::replace:
    case Action::rollback:
      break;
  }
  // Outside its window, below its minimum build or without a usable catalog, an installed package
  // has no effect.
  if (build_ < manifest.minimumAppBuild || !isWithinValidity(manifest, at) || !activeCatalog_) return builtIn;
  // A rollback takes effect whatever the bundled revision is.
  if (manifest.action == Action::rollback) return Selection{activeCatalog_, activeCatalog_};
  // A replacement loses its effect once a build ships a built-in catalog at least as new.
  const bool newer = bundled_ ? activeCatalog_->revision() > bundled_->revision() : activeCatalog_->revision() >= 1;
  return newer ? Selection{activeCatalog_, activeCatalog_} : builtIn;
}

DisplayModelCatalog SignedCompatibilityCatalog::mergedDisplayModels(const std::optional<DisplayModelCatalog>& builtIn,
                                                                    const DisplayModelCatalog& signedModels) {
  if (!builtIn) return signedModels;
  // Keys found only in signedModels are created; for a key in both, built-in [a] and signed [b]
  // give [a, b].
  DisplayModelCatalog merged = *builtIn;
  auto& mergedRecords = merged.mutableRecords();
  for (const auto& [key, records] : signedModels.records()) {
    auto& list = mergedRecords[key];
    list.insert(list.end(), records.begin(), records.end());
  }
  return merged;
}

std::optional<DisplayModelCatalog> SignedCompatibilityCatalog::Selection::displayModels() const {
  // Only the hints catalog adds display models; the shadow-plans catalog plays no part here.
  if (hints && hints->displayModelCatalog()) {
    return mergedDisplayModels(DisplayModelCatalog::bundled(), *hints->displayModelCatalog());
  }
  return DisplayModelCatalog::bundled();
}

std::string describe(const SignedCompatibilityCatalog::InstallFailure& failure) {
  struct Describe {
    std::string operator()(SignedCompatibilityCatalog::InstallError error) const { return std::string(toString(error)); }
    // A catalog refusal is shown through that error type's own describe overload, with a prefix.
    std::string operator()(const CompatibilityCatalog::LoadError& error) const { return "catalog: " + describe(error); }
    std::string operator()(const files::FileError& error) const { return error.reason; }
    std::string operator()(const SignedCompatibilityCatalog::LockUnavailable& error) const {
      return "lock unavailable: " + error.message;
    }
  };
  return std::visit(Describe{}, failure);
}

void to_json(nlohmann::json& json, const SignedCompatibilityCatalog::Manifest& manifest) {
  json = nlohmann::json{
      {"schemaVersion", manifest.schemaVersion},
      {"sequence", manifest.sequence},
      {"minimumAppBuild", manifest.minimumAppBuild},
      {"issuedAt", manifest.issuedAt},
      {"expiresAt", manifest.expiresAt},
      {"action", manifest.action},
      {"catalogRevision", manifest.catalogRevision},
  };
  json::putOptional(json, "catalogSHA256", manifest.catalogSHA256);
}

void to_json(nlohmann::json& json, const SignedCompatibilityCatalog::Envelope& envelope) {
  json = nlohmann::json{
      {"manifest", base64Encode(envelope.manifest)},
      {"signature", base64Encode(envelope.signature)},
  };
  // The catalog key is written only when present, as for a revoke.
  if (envelope.catalog) json["catalog"] = base64Encode(*envelope.catalog);
}

Expected<SignedCompatibilityCatalog::Manifest, JsonError> json::JsonDecoder<SignedCompatibilityCatalog::Manifest>::decode(
    const Json& value) {
  SignedCompatibilityCatalog::Manifest manifest;
  ObjectReader in(value);
  // catalogSHA256 is the only optional field, which lets a revoke manifest decode.
  in.required("schemaVersion", manifest.schemaVersion)
      .required("sequence", manifest.sequence)
      .required("minimumAppBuild", manifest.minimumAppBuild)
      .required("issuedAt", manifest.issuedAt)
      .required("expiresAt", manifest.expiresAt)
      .required("action", manifest.action)
      .required("catalogRevision", manifest.catalogRevision)
      .optional("catalogSHA256", manifest.catalogSHA256);
  return in.finish(std::move(manifest));
}

Expected<SignedCompatibilityCatalog::Envelope, JsonError> json::JsonDecoder<SignedCompatibilityCatalog::Envelope>::decode(
    const Json& value) {
  SignedCompatibilityCatalog::Envelope envelope;
  ObjectReader in(value);
  // A bad byte field fails decoding here, and verify turns that failure into invalidPackage.
  in.required("manifest", envelope.manifest, decodeBase64)
      .required("signature", envelope.signature, decodeBase64)
      .optional("catalog", envelope.catalog, decodeBase64);
  return in.finish(std::move(envelope));
}

}  // namespace orvelo
