/*
 * Tests SignedCompatibilityCatalog, which keeps one signed envelope (manifest, signature, optional
 * catalog) in a support folder and installs new ones under a lock file. It also chooses which
 * catalog serves hints and shadow plans, weighed against a built-in catalog. Each test makes a
 * store over a temporary folder with a freshly generated key, feeds it envelopes built by the
 * fixtures, and checks the install error, the bytes left on disk and the revisions current()
 * selects. The expectations fix the order of checks: size and signature, manifest rules, replay by
 * sequence, validity window, build, revision floor, parser support, and the catalog's own load
 * errors. Damaged, unreadable or special files at the envelope path are left alone and block
 * installs.
 */
#include "knowledge/SignedCompatibilityCatalog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Files.h"
#include "support/SignedCatalogFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/UnreadableFile.h"

namespace orvelo {
namespace {

using namespace catalogfx;
using InstallError = SignedCompatibilityCatalog::InstallError;
using InstallFailure = SignedCompatibilityCatalog::InstallFailure;
using testsupport::TestSigningKey;

// Catalog handed to the store as the build's built-in one, at the given revision.
CompatibilityCatalog catalogOfRevision(std::int64_t revision) {
  return *CompatibilityCatalog::fromData(catalogBytes(revision));
}

// Maps an install result to its InstallError, or nullopt on success. A failure of another kind
// (lock, file or load error) is recorded through ADD_FAILURE and also returns nullopt, so the test
// still fails even when nullopt was expected.
std::optional<InstallError> installError(const Expected<void, InstallFailure>& result) {
  if (result) return std::nullopt;
  if (const auto* error = std::get_if<InstallError>(&result.error())) return *error;
  ADD_FAILURE() << "not an install error: " << describe(result.error());
  return std::nullopt;
}

// Reads at most 1 MiB; a missing or unreadable file gives empty bytes, which the comparisons then
// see as a mismatch.
Bytes fileBytes(const std::filesystem::path& path) {
  auto bytes = files::readFileCapped(path, 1 << 20);
  return bytes ? *bytes : Bytes{};
}

class SignedCompatibilityCatalogTest : public ::testing::Test {
 protected:
  // Defaults are app build 10 and built-in revision 7, the baseline most expectations compare
  // against. Each call makes a new store, so anything it reports was read back from the folder.
  SignedCompatibilityCatalog store(std::int64_t build = 10, std::optional<std::int64_t> builtInRevision = 7) {
    std::optional<CompatibilityCatalog> builtIn;
    if (builtInRevision) builtIn = catalogOfRevision(*builtInRevision);
    return SignedCompatibilityCatalog(folder_.path(), key_.publicKey(), build, builtIn);
  }

  // Installs through a fresh store at time kNow, with the build given.
  Expected<void, InstallFailure> install(const Bytes& envelope, std::int64_t build = 10) {
    return store(build).install(envelope, kNow);
  }

  // Name of the installed envelope; the lock file sits beside it with .lock appended.
  std::filesystem::path envelopePath() const { return folder_ / "signed_compatibility_catalog.json"; }

  // A new key pair for each test; the store is given only its public key.
  TestSigningKey key_ = TestSigningKey::generate();
  testing::TemporaryFolder folder_;
};

TEST_F(SignedCompatibilityCatalogTest, InstallsAndSelectsANewerCatalog) {
  auto s = store();
  // With nothing installed, the built-in revision 7 serves hints.
  EXPECT_EQ(s.current(kNow).hints->revision(), 7);

  // Sequence 1 replacing the catalog with revision 8, above the built-in floor of 7.
  const Bytes envelope = replacePackage(key_, 1, 8);
  ASSERT_TRUE(s.install(envelope, kNow).has_value());
  EXPECT_EQ(fileBytes(envelopePath()), envelope);  // the bytes as received, not re-encoded
  struct stat stored {};
  ASSERT_EQ(::stat(envelopePath().c_str(), &stored), 0);
  // Permission bits only: owner read and write, nothing for group or others.
  EXPECT_EQ(stored.st_mode & 0777, 0600u);
  const auto selection = s.current(kNow);
  EXPECT_EQ(selection.hints->revision(), 8);
  EXPECT_EQ(selection.shadowPlans->revision(), 8);

  // The lock file stays, owner read and write only.
  struct stat info{};
  ASSERT_EQ(::stat(s.lockPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(s.lockPath().filename(), "signed_compatibility_catalog.json.lock");

  // A new store (next launch) reads the installed package back.
  EXPECT_EQ(store().current(kNow).shadowPlans->revision(), 8);
  // A build shipping a built-in catalog of the same revision takes over.
  EXPECT_EQ(store(10, 8).current(kNow).hints->revision(), 8);
  // With no built-in catalog at all, the installed package serves.
  EXPECT_EQ(store(10, std::nullopt).current(kNow).hints->revision(), 8);
}

TEST_F(SignedCompatibilityCatalogTest, SizeLimitsAreExact) {
  // Catalog of exactly the limit (trailing white space is still JSON) inside an envelope padded
  // to exactly the envelope limit: accepted. One byte more of either: refused.
  Bytes catalog = catalogBytes(8);
  // Spaces keep the catalog valid JSON while bringing it exactly to the limit. The manifest digest
  // is taken after padding, so the signature covers the padded catalog.
  catalog.resize(SignedCompatibilityCatalog::kMaxCatalogBytes, ' ');
  Bytes envelope = signedEnvelope(key_, manifestFor(Action::replace, 1, 8, catalog), catalog);
  // Padding the envelope after signing still installs, since the spaces follow the envelope's JSON
  // outside the signed parts.
  envelope.resize(SignedCompatibilityCatalog::kMaxEnvelopeBytes, ' ');
  EXPECT_TRUE(install(envelope).has_value());

  // One byte past kMaxEnvelopeBytes is refused.
  envelope.push_back(' ');
  EXPECT_EQ(installError(install(envelope)), InstallError::invalidPackage);

  // The catalog is now one byte over kMaxCatalogBytes. Sequence 2 keeps replay out of the reason,
  // because sequence 1 was just installed.
  catalog.push_back(' ');
  EXPECT_EQ(installError(install(signedEnvelope(key_, manifestFor(Action::replace, 2, 8, catalog), catalog))),
            InstallError::invalidPackage);

  // The manifest limit is checked the same way. Sequences 3 and 4 with rising revisions make the
  // first install succeed and the second fail for size alone.
  Bytes manifest = manifestBytes(manifestFor(Action::replace, 3, 9, catalogBytes(9)));
  manifest.resize(SignedCompatibilityCatalog::kMaxManifestBytes, ' ');
  EXPECT_TRUE(install(signedEnvelope(key_, manifest, catalogBytes(9))).has_value());
  manifest = manifestBytes(manifestFor(Action::replace, 4, 10, catalogBytes(10)));
  manifest.resize(SignedCompatibilityCatalog::kMaxManifestBytes + 1, ' ');
  EXPECT_EQ(installError(install(signedEnvelope(key_, manifest, catalogBytes(10)))), InstallError::invalidPackage);
}

TEST_F(SignedCompatibilityCatalogTest, SignatureMustCoverContextAndManifest) {
  const Bytes catalog = catalogBytes(8);
  const Bytes manifest = manifestBytes(manifestFor(Action::replace, 1, 8, catalog));
  const auto withSignature = [&](Bytes signature) { return envelopeBytes({manifest, std::move(signature), catalog}); };
  // good signs the context-prefixed message, withoutContext signs the bare manifest, and otherKey
  // signs with a key the store does not know.
  const auto good = key_.sign(signedMessage(manifest));
  const auto withoutContext = key_.sign(manifest);
  const auto otherKey = TestSigningKey::generate().sign(signedMessage(manifest));

  Bytes tampered = manifest;
  // Flipping one bit near the end of the manifest while keeping the good signature must fail
  // verification.
  tampered[tampered.size() - 2] ^= 0x01;
  EXPECT_EQ(installError(install(envelopeBytes({tampered, Bytes(good.begin(), good.end()), catalog}))),
            InstallError::invalidPackage);
  // A signature one byte short or one byte long is refused, just like a wrong one.
  for (const Bytes& signature : {Bytes(withoutContext.begin(), withoutContext.end()), Bytes(otherKey.begin(), otherKey.end()),
                                 Bytes(good.begin(), good.end() - 1), [&] {
                                   Bytes longer(good.begin(), good.end());
                                   longer.push_back(0);
                                   return longer;
                                 }()}) {
    EXPECT_EQ(installError(install(withSignature(signature))), InstallError::invalidPackage);
  }
  // The unaltered triple installs, so every refusal above came from the signature alone.
  EXPECT_TRUE(install(withSignature(Bytes(good.begin(), good.end()))).has_value());
}

TEST_F(SignedCompatibilityCatalogTest, PackagesOutOfRuleAreInvalid) {
  const Bytes catalog = catalogBytes(8);
  struct Case {
    const char* name;
    // Each case edits an otherwise valid manifest or takes away the enclosed catalog before
    // signing.
    std::function<void(Manifest&, std::optional<Bytes>&)> apply;
  };
  const std::vector<Case> cases = {
      {"schema version 2", [](Manifest& m, auto&) { m.schemaVersion = 2; }},
      {"sequence 0", [](Manifest& m, auto&) { m.sequence = 0; }},
      {"minimum build 0", [](Manifest& m, auto&) { m.minimumAppBuild = 0; }},
      {"catalog revision 0", [](Manifest& m, auto&) { m.catalogRevision = 0; }},
      {"issued at 0", [](Manifest& m, auto&) { m.issuedAt = 0; }},
      {"empty validity", [](Manifest& m, auto&) { m.expiresAt = m.issuedAt; }},
      {"digest in upper case",
       [](Manifest& m, auto&) {
         // The digest must be lower-case hex; the same digest in upper case is refused.
         for (char& c : *m.catalogSHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       }},
      {"digest of other bytes", [](Manifest& m, auto&) { m.catalogSHA256 = sha256Hex(std::string_view("other")); }},
      {"replace without catalog", [](Manifest&, std::optional<Bytes>& c) { c.reset(); }},
      {"replace without digest", [](Manifest& m, auto&) { m.catalogSHA256.reset(); }},
      {"revoke with catalog", [](Manifest& m, auto&) { m.action = Action::revoke; }},
      {"revoke with digest only",
       [](Manifest& m, std::optional<Bytes>& c) {
         // A revoke must carry neither catalog nor digest; dropping only the catalog leaves the
         // digest behind, and the package is refused.
         m.action = Action::revoke;
         c.reset();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh valid manifest per case, so edits never accumulate.
    Manifest manifest = manifestFor(Action::replace, 1, 8, catalog);
    std::optional<Bytes> enclosed = catalog;
    c.apply(manifest, enclosed);
    // signedEnvelope signs whatever manifest it gets, so each refusal here comes from rules
    // applied after the signature holds.
    EXPECT_EQ(installError(install(signedEnvelope(key_, manifest, enclosed))), InstallError::invalidPackage);
  }

  const auto signedText = [&](const std::string& manifestText) {
    return signedEnvelope(key_, textBytes(manifestText), catalog);
  };
  // The manifest is edited as JSON to set an action name that the Action enum cannot express.
  nlohmann::json unknownAction = manifestFor(Action::replace, 1, 8, catalog);
  unknownAction["action"] = "upgrade";
  EXPECT_EQ(installError(install(signedText(unknownAction.dump()))), InstallError::invalidPackage);
  EXPECT_EQ(installError(install(signedText("not json"))), InstallError::invalidPackage);
  // Malformed envelopes: empty, no members, the wrong top-level type, and one whose manifest and
  // signature strings are unusable.
  for (const char* envelope : {"", "{}", "[]", R"({"manifest": "@@@@", "signature": ""})"}) {
    EXPECT_EQ(installError(install(textBytes(envelope))), InstallError::invalidPackage);
  }
  // No refusal in this test writes the envelope file.
  EXPECT_FALSE(std::filesystem::exists(envelopePath()));
}

TEST_F(SignedCompatibilityCatalogTest, DateBuildAndCatalogAreCheckedAfterTheSignature) {
  const Bytes catalog = catalogBytes(8);
  const Bytes envelope = signedEnvelope(key_, manifestFor(Action::replace, 1, 8, catalog), catalog);
  // The validity window includes issuedAt but excludes expiresAt, so one millisecond before expiry
  // still installs (sequence 1, revision 8).
  EXPECT_EQ(installError(store().install(envelope, dateAt(kExpiresAt))), InstallError::outsideValidity);
  EXPECT_EQ(installError(store().install(envelope, dateAt(kIssuedAt) - std::chrono::milliseconds(1))),
            InstallError::outsideValidity);
  EXPECT_EQ(installError(store().install(envelope, dateAt(kExpiresAt) - std::chrono::milliseconds(1))), std::nullopt);

  Manifest newer = manifestFor(Action::replace, 2, 9, catalogBytes(9));
  newer.minimumAppBuild = 11;
  // Build 10 is below minimumAppBuild 11; the same envelope installs once the store reports build
  // 11.
  EXPECT_EQ(installError(install(signedEnvelope(key_, newer, catalogBytes(9)))), InstallError::unsupportedBuild);
  EXPECT_TRUE(install(signedEnvelope(key_, newer, catalogBytes(9)), 11).has_value());

  // The manifest claims revision 11 for a revision-10 catalog; the revision is above the stored 9,
  // so the mismatch is what gets refused.
  EXPECT_EQ(installError(install(signedEnvelope(key_, manifestFor(Action::replace, 3, 11, catalogBytes(10)),
                                                catalogBytes(10)))),
            InstallError::invalidRevision);

  // The first plan now needs parser version 2, which this build lacks, so the install fails with
  // unsupportedParser.
  Json needsParser = fullDocument(12);
  needsParser["controllers"][0]["shadowPlans"][0]["minimumParserVersion"] = 2;
  const Bytes needsParserBytes = bytesOf(needsParser);
  EXPECT_EQ(installError(install(signedEnvelope(key_, manifestFor(Action::replace, 3, 12, needsParserBytes),
                                                needsParserBytes))),
            InstallError::unsupportedParser);

  // The enclosed catalog's own refusal comes through unchanged.
  const Bytes invalid = bytesOf(emptyDocument(0));
  // The enclosed catalog's validation failure comes back as a LoadError holding a CatalogError,
  // not as an InstallError.
  const auto refused = install(signedEnvelope(key_, manifestFor(Action::replace, 3, 12, invalid), invalid));
  ASSERT_FALSE(refused.has_value());
  const auto* loadError = std::get_if<CompatibilityCatalog::LoadError>(&refused.error());
  ASSERT_NE(loadError, nullptr);
  EXPECT_TRUE(std::holds_alternative<CatalogError>(*loadError));
  // JSON that decodes but is not a catalog gives a JsonError instead.
  const Bytes notACatalog = textBytes("{\"schemaVersion\": 1}");
  const auto undecodable = install(signedEnvelope(key_, manifestFor(Action::replace, 3, 12, notACatalog), notACatalog));
  ASSERT_FALSE(undecodable.has_value());
  loadError = std::get_if<CompatibilityCatalog::LoadError>(&undecodable.error());
  ASSERT_NE(loadError, nullptr);
  EXPECT_TRUE(std::holds_alternative<JsonError>(*loadError));

  EXPECT_EQ(store(11).current(kNow).hints->revision(), 9);  // only the build-11 install went in
}

TEST_F(SignedCompatibilityCatalogTest, SequenceMustGrow) {
  // After sequence 5 is installed, any sequence not above it is a replay, whatever revision it
  // carries; sequence 6 then installs.
  ASSERT_TRUE(install(replacePackage(key_, 5, 8)).has_value());
  EXPECT_EQ(installError(install(replacePackage(key_, 5, 9))), InstallError::replay);
  EXPECT_EQ(installError(install(replacePackage(key_, 4, 9))), InstallError::replay);
  // A replayed package whose revision is also below the floor is a replay: sequence comes first.
  EXPECT_EQ(installError(install(replacePackage(key_, 5, 7))), InstallError::replay);
  EXPECT_TRUE(install(replacePackage(key_, 6, 9)).has_value());
}

TEST_F(SignedCompatibilityCatalogTest, StartUpAdoptsOnlyACatalogThatPassesItsChecks) {
  // Correctly signed envelopes written by an older installer or by hand: the signature holds, but
  // the catalog does not match its manifest or needs a parser this build lacks.
  Json needsParser = fullDocument(9);
  needsParser["controllers"][0]["shadowPlans"][0]["minimumParserVersion"] = 2;
  const Bytes needsParserBytes = bytesOf(needsParser);
  const Bytes revisionEight = catalogBytes(8);
  // Both envelopes are correctly signed. The first manifest claims revision 9 for a revision-8
  // catalog, and the second catalog needs parser version 2.
  const std::vector<Bytes> unusable = {
      signedEnvelope(key_, manifestFor(Action::replace, 1, 9, revisionEight), revisionEight),
      signedEnvelope(key_, manifestFor(Action::replace, 1, 9, needsParserBytes), needsParserBytes),
  };
  for (const auto& envelope : unusable) {
    // Written straight to disk, past install's checks, so only the start-up reading decides what
    // is adopted.
    ASSERT_TRUE(files::writeFileAtomically(envelopePath(), envelope));
    const auto selection = store().current(kNow);
    EXPECT_EQ(selection.hints->revision(), 7);
    EXPECT_EQ(selection.shadowPlans->revision(), 7);
  }
  // The same envelope with a matching, supported catalog is adopted.
  const Bytes revisionNine = catalogBytes(9);
  ASSERT_TRUE(files::writeFileAtomically(
      envelopePath(), signedEnvelope(key_, manifestFor(Action::replace, 1, 9, revisionNine), revisionNine)));
  EXPECT_EQ(store().current(kNow).hints->revision(), 9);
}

TEST_F(SignedCompatibilityCatalogTest, RevisionFloorIsTheLargerOfStoredAndBuiltIn) {
  struct Case {
    Action action;
    std::int64_t revision;
    std::optional<InstallError> expected;
  };
  // Stored revision 5 (installed as a rollback), built-in revision 7.
  const std::vector<Case> cases = {
      {Action::replace, 7, InstallError::invalidRevision}, {Action::replace, 8, std::nullopt},
      {Action::rollback, 7, std::nullopt},                 {Action::rollback, 3, std::nullopt},
      {Action::rollback, 8, InstallError::invalidRevision}, {Action::revoke, 6, InstallError::invalidRevision},
      {Action::revoke, 7, std::nullopt},
  };
  // The floor is max(5, 7) = 7. A replace needs a revision above 7, a rollback may go up to 7 (so
  // 3 passes), and a revoke needs at least 7 (6 refused, 7 accepted).
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.action)) + " to " + std::to_string(c.revision));
    // Each case starts alike: the file is removed, then a rollback to revision 5 is installed at
    // sequence 1, so the new package's sequence 2 is never a replay.
    std::filesystem::remove(envelopePath());
    const Bytes stored = catalogBytes(5);
    ASSERT_TRUE(install(signedEnvelope(key_, manifestFor(Action::rollback, 1, 5, stored), stored)).has_value());
    std::optional<Bytes> catalog;
    // A revoke carries no catalog.
    if (c.action != Action::revoke) catalog = catalogBytes(c.revision);
    EXPECT_EQ(installError(install(signedEnvelope(key_, manifestFor(c.action, 2, c.revision, catalog), catalog))),
              c.expected);
  }
}

TEST_F(SignedCompatibilityCatalogTest, SelectionFollowsActionWindowAndBuild) {
  auto s = store();
  const Bytes catalog = catalogBytes(6);
  // A rollback to 6 at sequence 1, installed through the same store that is then queried.
  ASSERT_TRUE(s.install(signedEnvelope(key_, manifestFor(Action::rollback, 1, 6, catalog), catalog), kNow));
  EXPECT_EQ(s.current(kNow).hints->revision(), 6);  // a rollback wins over a newer built-in
  // At expiresAt, or before issuedAt, the installed rollback no longer applies and built-in
  // revision 7 returns.
  EXPECT_EQ(s.current(dateAt(kExpiresAt)).hints->revision(), 7);
  EXPECT_EQ(s.current(dateAt(kIssuedAt - 1)).shadowPlans->revision(), 7);

  Manifest forNewBuilds = manifestFor(Action::replace, 2, 8, catalogBytes(8));
  // Package for build 10 and up; this store is build 10.
  forNewBuilds.minimumAppBuild = 10;
  ASSERT_TRUE(s.install(signedEnvelope(key_, forNewBuilds, catalogBytes(8)), kNow));
  EXPECT_EQ(s.current(kNow).hints->revision(), 8);
  EXPECT_EQ(store(9).current(kNow).hints->revision(), 7);  // an older build reads the file, keeps built-in

  // After a revoke at revision 8, hints fall back to built-in 7 and shadow plans are withdrawn,
  // both now and past the expiry.
  ASSERT_TRUE(s.install(signedEnvelope(key_, manifestFor(Action::revoke, 3, 8, std::nullopt), std::nullopt), kNow));
  for (const auto at : {kNow, dateAt(kExpiresAt + 100)}) {
    const auto selection = s.current(at);
    EXPECT_EQ(selection.hints->revision(), 7);
    EXPECT_FALSE(selection.shadowPlans.has_value());
  }
  // Without a built-in catalog, a revoke leaves neither hints nor shadow plans.
  const auto noBuiltIn = store(10, std::nullopt).current(kNow);
  EXPECT_FALSE(noBuiltIn.hints.has_value());
  EXPECT_FALSE(noBuiltIn.shadowPlans.has_value());
}

TEST_F(SignedCompatibilityCatalogTest, DamagedStoredFileKeepsTheBuiltInCatalogAndBlocksInstalls) {
  ASSERT_TRUE(install(replacePackage(key_, 1, 8)).has_value());
  const Bytes good = fileBytes(envelopePath());

  const TestSigningKey otherKey = TestSigningKey::generate();
  // Damaged forms: truncated to half, signed with an unknown key, empty, and one byte over the
  // envelope limit.
  const std::vector<Bytes> damaged = {Bytes(good.begin(), good.begin() + good.size() / 2),
                                      replacePackage(otherKey, 1, 8), Bytes{},
                                      Bytes(SignedCompatibilityCatalog::kMaxEnvelopeBytes + 1, ' ')};
  for (const auto& bytes : damaged) {
    ASSERT_TRUE(files::writeFileAtomically(envelopePath(), bytes));
    EXPECT_EQ(store().current(kNow).hints->revision(), 7);
    // While the stored file cannot be read as a valid envelope, installs are refused rather than
    // overwriting it.
    EXPECT_EQ(installError(install(replacePackage(key_, 2, 9))), InstallError::invalidPackage);
    EXPECT_EQ(fileBytes(envelopePath()), bytes);  // left untouched
  }
  // Only removing the file lets installs resume.
  std::filesystem::remove(envelopePath());
  EXPECT_TRUE(install(replacePackage(key_, 2, 9)).has_value());
}

// The four outcomes of reading the installed envelope at start, and what is on disk after a
// newer package was offered: an unreadable file stays exactly as it is, like an invalid one (its
// sequence and revision are the floor every package must pass), and the two are told apart for
// the log and the support report.
TEST_F(SignedCompatibilityCatalogTest, EachReadOutcomeLeavesTheFileAsItMust) {
  enum class Found { missing, unreadable, invalid, valid };
  struct Case {
    const char* name;
    Found found;
    StoredFileState state;
    std::int64_t hintsRevision;  // in force after start
    bool installs;               // the newer package is installed
  };
  const Case cases[] = {
      {"missing", Found::missing, StoredFileState::missing, 7, true},
      {"unreadable", Found::unreadable, StoredFileState::unreadable, 7, false},
      {"invalid", Found::invalid, StoredFileState::invalid, 7, false},
      {"valid", Found::valid, StoredFileState::loaded, 8, true},
  };
  const Bytes installed = replacePackage(key_, 1, 8);
  const Bytes newer = replacePackage(key_, 2, 9);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryFolder root;
    const auto path = root / "signed_compatibility_catalog.json";
    // The invalid case keeps only the first 40 bytes of a good envelope.
    const Bytes original = c.found == Found::invalid ? Bytes(installed.begin(), installed.begin() + 40) : installed;
    if (c.found != Found::missing) {
      ASSERT_TRUE(files::writeFileAtomically(path, original));
    }
    std::optional<testing::UnreadableFile> unreadable;
    if (c.found == Found::unreadable) {
      // Removes read access to the file until end(); if that cannot take effect for this process,
      // the case is skipped.
      unreadable.emplace(root.path(), path);
      if (!unreadable->effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    }
    SignedCompatibilityCatalog s(root.path(), key_.publicKey(), 10, catalogOfRevision(7));
    EXPECT_EQ(s.fileState(), c.state);
    EXPECT_EQ(s.current(kNow).hints->revision(), c.hintsRevision);
    EXPECT_EQ(s.install(newer, kNow).has_value(), c.installs);
    // Access is restored before the file is read back for the comparisons below.
    if (unreadable) unreadable->end();

    EXPECT_EQ(s.loadProblem().has_value(), c.found == Found::unreadable || c.found == Found::invalid);
    if (c.installs) {
      EXPECT_EQ(fileBytes(path), newer);
    } else {
      EXPECT_EQ(fileBytes(path), original) << "left exactly as it was";
      // The problem text must not contain the folder's path.
      EXPECT_EQ(s.loadProblem()->find(root.path().string()), std::string::npos) << "names no path";
    }
  }
}

TEST_F(SignedCompatibilityCatalogTest, SpecialFileAtTheEnvelopeNeitherHangsNorIsReplaced) {
  // A FIFO with no writer: reading it blindly would block start-up and, under the lock, install.
  ASSERT_EQ(::mkfifo(envelopePath().c_str(), 0600), 0);
  // Start-up reads around the FIFO and keeps built-in 7. Install then fails with notRegularFile
  // instead of replacing it, and lstat shows the FIFO is still in place.
  EXPECT_EQ(store().current(kNow).hints->revision(), 7);
  const auto result = install(replacePackage(key_, 1, 8));
  ASSERT_FALSE(result.has_value());
  const auto* error = std::get_if<files::FileError>(&result.error());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->kind, files::FileErrorKind::notRegularFile);
  struct stat info {};
  ASSERT_EQ(::lstat(envelopePath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(SignedCompatibilityCatalogTest, HeldLockRefusesAtOnceAndFileFailuresPassThrough) {
  ASSERT_TRUE(install(replacePackage(key_, 1, 8)).has_value());
  const Bytes installed = fileBytes(envelopePath());
  auto s = store();
  {
    // Another installer (a separate open of the lock file, as another process would make).
    auto held = files::LockFile::acquire(s.lockPath());
    ASSERT_TRUE(held.has_value());
    // A held lock makes install fail at once with LockUnavailable rather than wait, and leaves
    // both the file and the selection at revision 8.
    const auto result = s.install(replacePackage(key_, 2, 9), kNow);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(std::holds_alternative<SignedCompatibilityCatalog::LockUnavailable>(result.error()));
    EXPECT_EQ(fileBytes(envelopePath()), installed);
    EXPECT_EQ(s.current(kNow).hints->revision(), 8);
  }
  // Once the other holder goes out of scope the lock is free, and the same install succeeds.
  EXPECT_TRUE(s.install(replacePackage(key_, 2, 9), kNow).has_value());

  // The support folder cannot be created under a regular file.
  std::ofstream(folder_ / "blocker") << "x";
  // No folder can be created under a regular file, so install fails and the FileError is passed
  // through unchanged.
  SignedCompatibilityCatalog blocked(folder_ / "blocker" / "support", key_.publicKey(), 10, std::nullopt);
  const auto result = blocked.install(replacePackage(key_, 1, 8), kNow);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<files::FileError>(result.error()));
}

TEST_F(SignedCompatibilityCatalogTest, DisplayModelsAppendSignedRecordsPerKey) {
  // Records differ only by EDID id and brand, so each merged list shows where its entries came
  // from.
  const auto record = [](const char* edid, const char* brand) {
    DisplayModelCatalog::Record r;
    r.edidID = edid;
    r.brand = brand;
    r.model = "Model";
    r.source = *Url::parse("https://example.com/m");
    return r;
  };
  const std::vector<DisplayModelCatalog::Record> builtInRecords{record("ZZZ0001", "Built-in"), record("ZZZ0002", "Only built-in")};
  const std::vector<DisplayModelCatalog::Record> signedRecords{record("ZZZ0001", "Signed"), record("ZZZ0003", "Only signed")};
  const auto builtIn = DisplayModelCatalog::fromEntries(builtInRecords, false);
  const auto signedModels = DisplayModelCatalog::fromEntries(signedRecords, true);
  // Merging appends per key: built-in records first, then signed ones. A key present on only one
  // side keeps its own records.
  const auto merged = SignedCompatibilityCatalog::mergedDisplayModels(*builtIn, *signedModels);
  const auto brands = [&](const char* edid) {
    std::vector<std::string> out;
    for (const auto& r : merged.records().at(*DisplayModelCatalog::keyForEdidID(edid))) out.push_back(r.brand);
    return out;
  };
  EXPECT_EQ(brands("ZZZ0001"), (std::vector<std::string>{"Built-in", "Signed"}));
  EXPECT_EQ(brands("ZZZ0002"), std::vector<std::string>{"Only built-in"});
  EXPECT_EQ(brands("ZZZ0003"), std::vector<std::string>{"Only signed"});
  // With no built-in catalog, the merge equals the signed catalog.
  EXPECT_EQ(SignedCompatibilityCatalog::mergedDisplayModels(std::nullopt, *signedModels), *signedModels);

  // Through a selection: the shipped built-in list first, then the hints catalog's records.
  Json withModels = emptyDocument(9);
  withModels["displayModels"] = {displayModel("ZZZ0001", "Signed brand")};
  const auto hints = CompatibilityCatalog::fromData(bytesOf(withModels));
  // The same catalog serves as both hints and shadow plans.
  const SignedCompatibilityCatalog::Selection selection{*hints, *hints};
  const auto models = selection.displayModels();
  ASSERT_TRUE(models.has_value());
  const auto& list = models->records().at(*DisplayModelCatalog::keyForEdidID("ZZZ0001"));
  ASSERT_GE(list.size(), 2u);
  // The hints catalog's record comes after the bundled records for the same key.
  EXPECT_EQ(list.back().brand, "Signed brand");
  // An empty selection yields only the bundled list.
  EXPECT_EQ(SignedCompatibilityCatalog::Selection{}.displayModels(), DisplayModelCatalog::bundled());
}

}  // namespace
}  // namespace orvelo
