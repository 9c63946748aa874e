/*
 * Tests the on-disk journal that keeps, before a mode write, salted digests of the controller's
 * original report for each known part, and the reconciliation that later decides whether that mode
 * came back. Each test builds a Journal over a fresh temporary folder and drives it through the
 * fixture helpers, often reserve, reconcile and recordPath. It then checks the files directly with
 * the local byte helpers. The record for a vendor and product sits in the journal folder with a
 * ".lock" sibling that a lease holds. Reservation writes the record; reconciliation reads it and
 * then keeps, removes or retires it.
 */
#include "activation/ModeWriteJournal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "activation/JournalFixtures.h"
#include "foundation/Crypto.h"
#include "support/TemporaryFolder.h"
#include "support/UnreadableFile.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;

// A missing or unreadable file leaves the stream failed and yields an empty vector, so a
// comparison with a saved `before` still catches a vanished record.
Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates the existing file and rewrites it in place with no rename, so the file keeps the mode
// the journal gave it while its bytes are swapped.
void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters one byte each, with no terminator.
Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The mask keeps the permission bits and the setuid, setgid and sticky bits but drops the
// file-type bits. That lets a directory compare equal to 0700u. A failed stat is reported but
// still returns 0 from the zeroed struct.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// `+=` appends text without a separator, e.g. "…/1234-5.json" becomes "…/1234-5.json.lock".
std::filesystem::path lockPath(const Journal& journal) {
  auto path = recordPath(journal);
  path += ".lock";
  return path;
}

// The lease lives only inside the inner block, so everything read after it shows what stays on
// disk once the writer has let go.
TEST(ModeWriteJournal, ReservationWritesOneDigestPerKnownPartAndKeepsTheRecordAfterTheLeaseEnds) {
  struct Case {
    const char* name;
    Parts parts;
  };
  // Each single-part case leaves the other two slots empty, so a digest written into the wrong
  // slot, or written for an absent part, makes one of the three comparisons fail.
  const Case cases[] = {
      {"unit only", {unitPart(), std::nullopt, std::nullopt}},
      {"attachment only", {std::nullopt, attachmentPart(), std::nullopt}},
      {"USB attachment only", {std::nullopt, std::nullopt, usbPart()}},
      {"all three", allParts()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const Journal journal(folder.path() / "support");
    {
      auto lease = reserve(journal, c.parts);
      ASSERT_TRUE(lease);
      EXPECT_EQ(lease->recordURL(), folder.path() / "support" / "mode-write-journal" / "1234-5.json");
    }
    // The record is decoded only after the lease's destructor has run.
    const auto record = Journal::Record::decode(readBytes(recordPath(journal)));
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_EQ(record->schemaVersion, 1);
    EXPECT_EQ(record->reportID, kReportID);
    // Every digest below is recomputed with this stored salt, so the salt must survive the round
    // trip and must not be the nil UUID.
    EXPECT_FALSE(record->salt.isNil());
    // An absent part must give an absent digest in the record, not an empty string, because the
    // comparison is with std::nullopt.
    const auto expect = [&](const auto& part) -> std::optional<std::string> {
      if (!part) return std::nullopt;
      return Journal::digest(record->salt, *part, kReportID, kOriginal);
    };
    EXPECT_EQ(record->originalDigest, expect(c.parts.unit));
    EXPECT_EQ(record->attachmentDigest, expect(c.parts.attachment));
    EXPECT_EQ(record->usbAttachmentDigest, expect(c.parts.usb));

    EXPECT_TRUE(journal.hasRecord(kJournalVendor, kJournalProduct));
    // The folder is 0700 and the record and lock are 0600: only the owner can reach them.
    EXPECT_EQ(modeOf(journal.folder()), 0700u);
    EXPECT_EQ(modeOf(recordPath(journal)), 0600u);
    EXPECT_EQ(modeOf(lockPath(journal)), 0600u);
  }
}

// The bounds are inclusive at 1 and 65535. Zero, 65536 and negatives give no path, and every entry
// point refuses them before touching disk.
TEST(ModeWriteJournal, OnlyVendorAndProductIDsInRangeFormARecordPath) {
  struct Case {
    std::int64_t vendor;
    std::int64_t product;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {1, 1, "1-1.json"},          {65535, 65535, "65535-65535.json"}, {1234, 5, "1234-5.json"},
      {0, 5, std::nullopt},        {1234, 0, std::nullopt},            {65536, 5, std::nullopt},
      {5, 65536, std::nullopt},    {-1, 5, std::nullopt},              {5, -65535, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.vendor) + "/" + std::to_string(c.product));
    TemporaryFolder folder;
    const Journal journal(folder.path());
    const auto url = journal.recordURL(c.vendor, c.product);
    if (c.name) {
      ASSERT_TRUE(url);
      EXPECT_EQ(*url, journal.folder() / *c.name);
      // Valid pairs only check the file name; the refusal checks below are for out-of-range pairs.
      continue;
    }
    EXPECT_FALSE(url);
    EXPECT_FALSE(journal.reserve(c.vendor, c.product, kReportID, kOriginal, unitPart(), std::nullopt, std::nullopt));
    EXPECT_FALSE(journal.hasRecord(c.vendor, c.product));
    EXPECT_FALSE(journal.reconcile(c.vendor, c.product, unitPart(), std::nullopt, std::nullopt, answering(kOriginal),
                                   answering(kOriginal)));
    // journal.folder() is the journal's own subfolder. It must not even be created for a rejected
    // pair.
    EXPECT_FALSE(entryExists(journal.folder())) << "no file may be touched";
  }
}

TEST(ModeWriteJournal, ReservationWithoutADigestiblePartFailsAndLeavesNoRecord) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  // Parts{} holds no part at all, so nothing can be digested and the reservation stops before
  // creating the folder.
  EXPECT_FALSE(reserve(journal, Parts{}));
  EXPECT_FALSE(entryExists(journal.folder())) << "without any part nothing is touched";

  // A descriptor hash that is not UTF-8 cannot be encoded faithfully, so it gives no digest.
  auto unit = unitPart();
  unit.descriptorHash = "\xff\xfe";
  // The failure does not depend on the salt, since a fresh random one is used here.
  EXPECT_FALSE(Journal::digest(Uuid::random(), unit, kReportID, kOriginal));
  EXPECT_FALSE(reserve(journal, Parts{unit, std::nullopt, std::nullopt}));
  // A failed digest must not leave a partial record behind.
  EXPECT_FALSE(journal.hasRecord(kJournalVendor, kJournalProduct));
  // The lease of the failed attempt is gone.
  EXPECT_TRUE(reserve(journal, Parts{unitPart(), std::nullopt, std::nullopt}));
}

// The record path depends only on vendor and product. A second unit of the same model, differing
// only in its serial component, therefore competes for the same file.
TEST(ModeWriteJournal, AHeldLeaseOrASurvivingRecordRefusesAnotherControllerOfTheSameModel) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  auto secondUnit = unitPart();
  secondUnit.identity.normalizedComponent = "SN-0043";
  const Parts second{secondUnit, attachmentPart(), std::nullopt};

  auto first = reserve(journal, allParts());
  ASSERT_TRUE(first);
  EXPECT_FALSE(reserve(journal, second)) << "the first writer holds the lease";
  // The lock refuses a second lease even from the process that already holds the first.
  EXPECT_FALSE(Journal::Lease::acquire(recordPath(journal))) << "a second lease fails in the same process";
  // Reconciliation cannot take the lease either, so it reports the record as unavailable rather
  // than reading it.
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::recordUnavailable);
  EXPECT_TRUE(journal.hasRecord(kJournalVendor, kJournalProduct)) << "refusals change nothing";

  first.reset();  // the first writer went away without clearing: its record survives
  EXPECT_FALSE(reserve(journal, second)) << "the surviving record blocks every write of the model";
  EXPECT_FALSE(reserve(journal, allParts()));

  // With the same parts and the original report read back, the unit digest matches, so the record
  // is removed and the second unit may reserve.
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::originalModeConfirmed);
  EXPECT_FALSE(journal.hasRecord(kJournalVendor, kJournalProduct));
  EXPECT_TRUE(reserve(journal, second));
}

// Only the held lease blocks a reservation, not the lock file's existence: the lock file stays
// after clear() and after the lease ends, yet reservation works once the lease is gone.
TEST(ModeWriteJournal, ClearingRemovesTheRecordButKeepsTheLockUntilTheLeaseEnds) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  auto lease = reserve(journal, allParts());
  ASSERT_TRUE(lease);
  EXPECT_TRUE(lease->clear());
  EXPECT_FALSE(journal.hasRecord(kJournalVendor, kJournalProduct));
  EXPECT_TRUE(entryExists(lockPath(journal)));
  // The second clear has no record file to remove and reports failure.
  EXPECT_FALSE(lease->clear()) << "nothing left to remove";
  EXPECT_FALSE(reserve(journal, allParts())) << "the lease is still held";
  lease.reset();
  EXPECT_TRUE(entryExists(lockPath(journal))) << "the lock file is never deleted";
  EXPECT_TRUE(reserve(journal, allParts()));
}

// Replaces the record file's bytes after a reservation.
using Edit = std::function<Bytes(const Bytes&)>;

// Spaces keep the JSON decodable while the file grows to exactly `size` bytes. The cases use this
// to probe the reader's 1024-byte cap.
Bytes padTo(const Bytes& bytes, std::size_t size) {
  Bytes out = bytes;
  out.resize(size, ' ');  // JSON allows trailing white space
  return out;
}

// The edit decodes the reserved record, which must decode, changes only the version and re-encodes
// it, so a later failure can only come from the version.
Edit withSchemaVersion(std::int64_t version) {
  return [version](const Bytes& bytes) {
    auto record = *Journal::Record::decode(bytes);
    record.schemaVersion = version;
    return record.encode();
  };
}

// Salt and report ID stay valid, so the record decodes but offers nothing to compare.
Edit withoutDigests() {
  return [](const Bytes& bytes) {
    auto record = *Journal::Record::decode(bytes);
    record.originalDigest.reset();
    record.attachmentDigest.reset();
    record.usbAttachmentDigest.reset();
    return record.encode();
  };
}

TEST(ModeWriteJournal, ReconciliationAnswersByTheFirstRuleThatApplies) {
  // none: no journal folder at all. kept: the record's bytes are untouched. removed: deleted with
  // no retired copy. retired: moved byte for byte to a "retired-<UUID>.json" file.
  enum class After { none, kept, removed, retired };
  struct Case {
    const char* name;
    std::optional<Parts> written;  // none: no record at all
    Edit edit;
    Parts now;
    // What the controller returns for its current report; nullopt means it returned none.
    std::optional<Bytes> current;
    // What the baseline callback returns for the reviewed profile.
    std::optional<Bytes> baseline;
    // nullopt means reconciliation gives no answer, as it does when there is no record.
    std::optional<Recovery> expected;
    After after;
    // Whether the baseline callback must run exactly once; otherwise it must not run at all.
    bool baselineAsked = false;
  };
  const Parts attachmentsOnly{std::nullopt, attachmentPart(), usbPart()};
  // Attachment digests include the boot session, so parts re-read under kBootB no longer match
  // what was written under the first boot.
  const Parts attachmentsAfterRestart{std::nullopt, attachmentPart(kBootB), usbPart(kBootB)};
  // The cases follow the rule order. An oversized or undecodable record gives observationOnly, and
  // no readback gives readbackUnavailable. Any part digested on both sides that matches confirms
  // the mode. When neither the record nor the present parts have a unit, the baseline is asked
  // instead. For example, allParts(kBootB) still confirms, because the unit digest carries no boot
  // session.
  const Case cases[] = {
      {"no record", std::nullopt, {}, allParts(), kOriginal, {}, std::nullopt, After::none},
      {"a record of exactly 1024 bytes is read", allParts(), [](const Bytes& b) { return padTo(b, 1024); },
       allParts(), kOriginal, {}, Recovery::originalModeConfirmed, After::removed},
      {"a record of 1025 bytes is not", allParts(), [](const Bytes& b) { return padTo(b, 1025); }, allParts(),
       kOriginal, {}, Recovery::observationOnly, After::kept},
      {"empty record", allParts(), [](const Bytes&) { return Bytes{}; }, allParts(), kOriginal, {},
       Recovery::observationOnly, After::kept},
      {"not JSON", allParts(), [](const Bytes&) { return bytesOf("{\"schemaVersion\":1,"); }, allParts(), kOriginal,
       {}, Recovery::observationOnly, After::kept},
      {"schema version 2", allParts(), withSchemaVersion(2), allParts(), kOriginal, {}, Recovery::observationOnly,
       After::kept},
      {"no digests in the record", allParts(), withoutDigests(), allParts(), kOriginal, {}, Recovery::observationOnly,
       After::kept},
      {"no comparable pair", Parts{std::nullopt, attachmentPart(), std::nullopt}, {},
       Parts{unitPart(), std::nullopt, usbPart()}, kOriginal, {}, Recovery::observationOnly, After::kept},
      {"the controller returns no report", allParts(), {}, allParts(), std::nullopt, {},
       Recovery::readbackUnavailable, After::kept},
      {"the unit digest matches", allParts(), {}, Parts{unitPart(), std::nullopt, std::nullopt}, kOriginal, {},
       Recovery::originalModeConfirmed, After::removed},
      {"the attachment digest matches", allParts(), {}, Parts{std::nullopt, attachmentPart(), std::nullopt},
       kOriginal, {}, Recovery::originalModeConfirmed, After::removed},
      {"the USB attachment digest matches", allParts(), {}, Parts{std::nullopt, std::nullopt, usbPart()}, kOriginal,
       {}, Recovery::originalModeConfirmed, After::removed},
      {"after a restart only the unit can confirm", allParts(), {}, allParts(kBootB), kOriginal, {},
       Recovery::originalModeConfirmed, After::removed},
      {"after a restart without a unit and without a baseline", attachmentsOnly, {}, attachmentsAfterRestart,
       kOriginal, {}, Recovery::originalModeOrConnectionUnverified, After::kept, true},
      {"after a restart the reviewed baseline equals the report", attachmentsOnly, {}, attachmentsAfterRestart,
       kOriginal, kOriginal, Recovery::profileBaselineConfirmed, After::retired, true},
      {"after a restart the reviewed baseline differs", attachmentsOnly, {}, attachmentsAfterRestart, kOriginal,
       kChanged, Recovery::originalModeOrConnectionUnverified, After::kept, true},
      {"still in the changed mode with the unit known", allParts(), {}, allParts(), kChanged, kChanged,
       Recovery::originalModeOrConnectionUnverified, After::kept},
      {"the record speaks for a unit that is unknown now", allParts(), {}, attachmentsAfterRestart, kOriginal,
       kOriginal, Recovery::originalModeOrConnectionUnverified, After::kept},
      {"a unit known now, the record without a unit digest", attachmentsOnly, {},
       Parts{unitPart(), attachmentPart(kBootB), std::nullopt}, kOriginal, kOriginal,
       Recovery::originalModeOrConnectionUnverified, After::kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const Journal journal(folder.path());
    if (c.written) {
      ASSERT_TRUE(reserve(journal, *c.written));
      // The edit is applied after reservation so the record's salt and path are real.
      if (c.edit) writeBytes(recordPath(journal), c.edit(readBytes(recordPath(journal))));
    }
    // The snapshot is taken after any edit, so a kept record must equal exactly what
    // reconciliation found.
    const Bytes before = c.written ? readBytes(recordPath(journal)) : Bytes{};

    int baselineCalls = 0;
    std::optional<std::uint8_t> askedReportID;
    // The first callback supplies the reviewed baseline and the second the current readback.
    const auto answer = journal.reconcile(
        kJournalVendor, kJournalProduct, c.now.unit, c.now.attachment, c.now.usb,
        [&](std::uint8_t id) {
          ++baselineCalls;
          askedReportID = id;
          return c.baseline;
        },
        [&](std::uint8_t id) {
          askedReportID = id;
          return c.current;
        });

    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(baselineCalls, c.baselineAsked ? 1 : 0);
    // Checked only when a callback ran; both must ask for the journal's report ID.
    if (askedReportID) {
      EXPECT_EQ(*askedReportID, kReportID);
    }
    switch (c.after) {
      case After::none:
        EXPECT_FALSE(entryExists(journal.folder()));
        break;
      case After::kept:
        EXPECT_EQ(readBytes(recordPath(journal)), before) << "the record is left as it was";
        EXPECT_TRUE(retiredRecords(journal).empty());
        break;
      case After::removed:
        EXPECT_FALSE(entryExists(recordPath(journal)));
        EXPECT_TRUE(retiredRecords(journal).empty());
        break;
      case After::retired: {
        EXPECT_FALSE(entryExists(recordPath(journal)));
        const auto retired = retiredRecords(journal);
        ASSERT_EQ(retired.size(), 1u);
        const auto name = retired[0].filename().string();
        // 8 for "retired-", 36 for the UUID text and 5 for ".json": 49 characters.
        ASSERT_EQ(name.size(), std::string("retired-").size() + 36 + std::string(".json").size()) << name;
        // substr(8, 36) skips the "retired-" prefix.
        const auto id = Uuid::parse(name.substr(8, 36));
        ASSERT_TRUE(id) << name;
        EXPECT_EQ(id->toString(), name.substr(8, 36)) << "canonical upper-case form";
        EXPECT_TRUE(name.ends_with(".json"));
        // Retiring renames the record and does not rewrite it.
        EXPECT_EQ(readBytes(retired[0]), before);
        break;
      }
    }
    // The lease is never kept past the answer.
    if (c.written) {
      EXPECT_TRUE(Journal::Lease::acquire(recordPath(journal)));
    }
  }
}

TEST(ModeWriteJournal, ALinkOrAFifoAtTheRecordPathIsNeitherFollowedNorWaitedOn) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  // A valid record elsewhere, which a followed link would confirm and delete.
  const Journal elsewhere(folder.path() / "elsewhere");
  // A second journal under "elsewhere" provides a real, matching record for the link to point at.
  ASSERT_TRUE(reserve(elsewhere, allParts()));
  // The journal's folder has to exist before a link can be placed where its record would be.
  ASSERT_TRUE(files::createDirectories(journal.folder(), 0700));

  std::filesystem::create_symlink(recordPath(elsewhere), recordPath(journal));
  // hasRecord counts any entry at the path, a link included.
  EXPECT_TRUE(journal.hasRecord(kJournalVendor, kJournalProduct));
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::recordUnavailable);
  // Had the link been followed, this matching record would have been confirmed and deleted.
  EXPECT_TRUE(entryExists(recordPath(elsewhere)));
  EXPECT_FALSE(reserve(journal, allParts())) << "anything at the path blocks a write";

  std::filesystem::remove(recordPath(journal));
  // A FIFO would block an ordinary open for reading until some writer appeared.
  ASSERT_EQ(::mkfifo(recordPath(journal).c_str(), 0600), 0);
  // Returns at once: a blocking open would wait here for a writer that never comes.
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::recordUnavailable);
  // A FIFO at the path blocks reservation just as the link did.
  EXPECT_FALSE(reserve(journal, allParts()));
}

// A record this process cannot read now is one it could not get at, not a malformed one: it is
// unavailable (and read again later), never removed, retired or written over, and it still keeps
// every write of the model away.
TEST(ModeWriteJournal, ARecordThatCannotBeReadIsUnavailableAndLeftAsItIs) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  ASSERT_TRUE(reserve(journal, allParts()));
  const Bytes before = readBytes(recordPath(journal));
  // The lock stays open to anyone, so the lease is taken and it is the read that fails.
  ASSERT_EQ(::chmod(lockPath(journal).c_str(), 0666), 0);
  {
    // For this scope the record cannot be read by this process. When effective() is false that
    // could not be arranged, and the test is skipped.
    UnreadableFile unreadable(folder.path(), recordPath(journal));
    if (!unreadable.effective()) GTEST_SKIP() << "this process cannot take an unprivileged user's file access";
    EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::recordUnavailable);
    // Even unreadable, the record still blocks a new reservation.
    EXPECT_FALSE(reserve(journal, allParts()));
  }
  EXPECT_EQ(readBytes(recordPath(journal)), before);
  EXPECT_TRUE(retiredRecords(journal).empty());
  // Once access returns, the untouched record reconciles normally and is removed.
  EXPECT_EQ(reconcile(journal, allParts(), kOriginal), Recovery::originalModeConfirmed) << "readable again";
}

TEST(ModeWriteJournal, ATemporaryFileOfAnInterruptedWriteIsNeitherARecordNorRead) {
  TemporaryFolder folder;
  const Journal journal(folder.path());
  ASSERT_TRUE(files::createDirectories(journal.folder(), 0700));
  // What an atomic write leaves when the process dies before the rename: a hidden sibling.
  const auto temporary = journal.folder() / ".1234-5.json.tmp-Xy12Ab";
  // The truncated JSON would be undecodable if it were ever read.
  writeBytes(temporary, bytesOf("{\"schemaVersion\":1,\"salt\":\"oops"));

  EXPECT_FALSE(journal.hasRecord(kJournalVendor, kJournalProduct));
  // The answer is the same as for no record at all, even though the readback is kChanged, so the
  // hidden file was never taken for the record.
  EXPECT_EQ(reconcile(journal, allParts(), kChanged), std::nullopt);
  EXPECT_TRUE(reserve(journal, allParts()));
  // The new record is written whole and decodes despite the stale temporary beside it.
  EXPECT_TRUE(Journal::Record::decode(readBytes(recordPath(journal))));
}

TEST(ModeWriteJournal, DigestIsTheHashOfTheSortedCompactBaseline) {
  // Records outlive program versions, so the digest input must stay exactly this text.
  const Uuid salt = *Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
  // Keys are sorted at every level and there is no white space. The unit part carries its
  // identity, firmware and interface.
  const std::string expectedUnit =
      R"({"report":[3,0,0],"reportID":3,"salt":"00112233-4455-6677-8899-AABBCCDDEEFF",)"
      R"("unit":{"descriptorHash":")" + kDescriptorHash +
      R"(","firmware":258,"identity":{"normalizedComponent":"SN-0042","productID":5,"tier":"serialNumber",)"
      R"("vendorID":1234},"interface":2}})";
  EXPECT_EQ(Journal::digest(salt, unitPart(), kReportID, kOriginal), sha256Hex(expectedUnit));

  // An attachment part has no identity; it carries the boot session and its service ID instead.
  const std::string expectedAttachment =
      R"({"report":[3,0,0],"reportID":3,"salt":"00112233-4455-6677-8899-AABBCCDDEEFF",)"
      R"("unit":{"bootSession":"6F1C2D0E-8B7A-4C1D-9E2F-0A1B2C3D4E5F","descriptorHash":")" + kDescriptorHash +
      R"(","serviceID":268435457}})";
  EXPECT_EQ(Journal::digest(salt, attachmentPart(), kReportID, kOriginal), sha256Hex(expectedAttachment));

  // A USB attachment part carries the interface and parent ID alongside the boot session.
  const std::string expectedUsb =
      R"({"report":[3,0,0],"reportID":3,"salt":"00112233-4455-6677-8899-AABBCCDDEEFF",)"
      R"("unit":{"bootSession":"6F1C2D0E-8B7A-4C1D-9E2F-0A1B2C3D4E5F","descriptorHash":")" + kDescriptorHash +
      R"(","interface":2,"parentID":536870914}})";
  EXPECT_EQ(Journal::digest(salt, usbPart(), kReportID, kOriginal), sha256Hex(expectedUsb));
}

TEST(ModeWriteJournal, RecordDecodingNamesWhatIsWrong) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> errorPath;  // none: decodes
  };
  // The salt is shared by the cases so that each case differs in one field only.
  const std::string salt = R"("salt":"00112233-4455-6677-8899-AABBCCDDEEFF")";
  // The decoding case uses report ID 255 with an unknown key, proving 255 is in range and extra
  // keys are skipped, while 256 fails. An empty path names the top level.
  const Case cases[] = {
      {"digests optional, unknown keys ignored", R"({"schemaVersion":1,)" + salt + R"(,"reportID":255,"x":[1]})",
       std::nullopt},
      {"schema version 2", R"({"schemaVersion":2,)" + salt + R"(,"reportID":3})", "schemaVersion"},
      {"schema version missing", "{" + salt + R"(,"reportID":3})", "schemaVersion"},
      {"salt not a UUID", R"({"schemaVersion":1,"salt":"x","reportID":3})", "salt"},
      {"report ID above 255", R"({"schemaVersion":1,)" + salt + R"(,"reportID":256})", "reportID"},
      {"digest not a string", R"({"schemaVersion":1,)" + salt + R"(,"reportID":3,"originalDigest":7})",
       "originalDigest"},
      {"not an object", "[1]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = Journal::Record::decode(bytesOf(c.text));
    if (!c.errorPath) {
      ASSERT_TRUE(record) << record.error().text();
      EXPECT_EQ(record->reportID, 255);
      continue;
    }
    ASSERT_FALSE(record);
    // The error path is the key that failed, so a caller can say which field was wrong.
    EXPECT_EQ(record.error().path, *c.errorPath) << record.error().text();
  }
}

// Accepted text is exactly 36 UUID characters followed by one newline, 37 bytes in all.
TEST(ModeWriteJournal, BootSessionIsExactlyAUuidAndANewline) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"kernel form", "6f1c2d0e-8b7a-4c1d-9e2f-0a1b2c3d4e5f\n", true},
      {"upper case", "6F1C2D0E-8B7A-4C1D-9E2F-0A1B2C3D4E5F\n", true},
      {"no newline", "6f1c2d0e-8b7a-4c1d-9e2f-0a1b2c3d4e5f", false},
      {"two newlines", "6f1c2d0e-8b7a-4c1d-9e2f-0a1b2c3d4e5f\n\n", false},
      {"NUL in place of the newline", std::string("6f1c2d0e-8b7a-4c1d-9e2f-0a1b2c3d4e5f\0", 37), false},
      {"not hexadecimal", "6f1c2d0e-8b7a-4c1d-9e2f-0a1b2c3d4e5g\n", false},
      {"hyphen misplaced", "6f1c2d0e8-b7a-4c1d-9e2f-0a1b2c3d4e5f\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto session = parseBootSession(bytesOf(c.text));
    EXPECT_EQ(session.has_value(), c.accepted);
    if (session) {
      // Lower- and upper-case text parse to the same value.
      EXPECT_EQ(*session, kBootA);
    }
  }

  // The read is capped at 64 bytes, which is more than the 37 a valid file holds.
  const auto file = files::readFileCapped("/proc/sys/kernel/random/boot_id", 64);
  if (!file) GTEST_SKIP() << "this system has no /proc/sys/kernel/random/boot_id";
  // currentBootSession parses this same kernel file.
  EXPECT_EQ(Journal::Attachment::currentBootSession(), parseBootSession(*file));
  EXPECT_TRUE(Journal::Attachment::currentBootSession());
}

// Only the two confirmed cases are settled. Of the pending ones, only the record or readback being
// unavailable allows a timed retry.
TEST(ModeWriteJournal, RecoveryCasesSayWhetherTheyArePendingAndRetriedAndWhatTheUserReads) {
  struct Case {
    Recovery recovery;
    bool pending;
    bool timedRetry;
    std::string_view text;
  };
  const Case cases[] = {
      {Recovery::originalModeConfirmed, false, false, "Original mode confirmed"},
      {Recovery::profileBaselineConfirmed, false, false,
       "Current controller matches the reviewed baseline; previous record retained locally"},
      {Recovery::observationOnly, true, false, "The saved recovery record needs verification"},
      {Recovery::recordUnavailable, true, true, "The saved record is in use or could not be accessed"},
      {Recovery::readbackUnavailable, true, true, "The controller did not return its current mode"},
      {Recovery::originalModeOrConnectionUnverified, true, false,
       "The current connection and mode could not be verified against the saved record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.recovery));
    EXPECT_EQ(isPending(c.recovery), c.pending);
    EXPECT_EQ(allowsTimedReadRetry(c.recovery), c.timedRetry);
    EXPECT_EQ(description(c.recovery), c.text);
    // Each case's string form parses back to the same case.
    EXPECT_EQ(enumFromString<Recovery>(toString(c.recovery)), c.recovery);
  }
  // A string that names no case gives no value.
  EXPECT_FALSE(enumFromString<Recovery>("confirmed"));
}

}  // namespace
}  // namespace orvelo
