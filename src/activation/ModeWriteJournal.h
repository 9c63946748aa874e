#pragma once
// The crash-safe journal of Device Mode writes.
//
// Before a changed Device Mode feature report is written into a touch controller, reserve()
// leaves a small record on disk holding salted digests of the controller's original report,
// bound to the physical unit and to the current attachment. The record is removed only once the
// original report has been read back. If the process dies, the controller is unplugged or the
// machine restarts while the changed mode may still be active, the record survives, and the next
// controller of the same model is reconciled against it before anything else is written.
//
// One record per controller model (vendor and product ID), not per unit: two identical
// controllers share it, so while one holds it the other cannot write. An exclusive, non-blocking
// lock on a lock file beside the record (the Lease) keeps every other writer away, in this
// process or any other; nothing ever waits for it.
//
// The journal keeps no state of its own between calls: everything lives in the folder
// "mode-write-journal" inside `directory()`. Used on the main thread only; file work is a few
// small synchronous operations (the record write is flushed to disk before reserve() returns).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"
#include "routing/InstanceKey.h"

namespace orvelo {

class ModeWriteJournal {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::string_view kFolderName = "mode-write-journal";
  static constexpr std::string_view kLockSuffix = ".lock";
  static constexpr std::string_view kRetiredPrefix = "retired-";
  // A record file larger than this is not read.
  static constexpr std::size_t kMaxRecordBytes = 1024;
  static constexpr std::int64_t kSchemaVersion = 1;

  // The boundaries between the journal's file operations, in the order they happen. Only tests
  // observe them (to stop the process exactly there); production passes no observer.
  enum class Step {
    folderReady,     // reserve: the journal folder exists
    leaseTaken,      // reserve, reconcile: the lock is held
    absenceChecked,  // reserve: no record is in the way
    recordWritten,   // reserve: the record is on disk, durably
    recordRemoved,   // Lease::clear (also inside reconcile): the record file is gone
    recordRetired,   // reconcile: the record was moved to its retired name
  };
  using StepObserver = std::function<void(Step)>;

  // The physical unit. Stable across reconnections and restarts.
  struct Unit {
    InstanceKey identity;
    std::string descriptorHash;  // lower-case hex SHA-256 of the report descriptor
    std::uint32_t firmware = 0;  // the device's version number
    std::uint8_t interface = 0;  // USB interface number
    friend bool operator==(const Unit&, const Unit&) = default;
  };

  // The HID service attachment: valid within one boot session and one attachment.
  struct Attachment {
    Uuid bootSession;
    std::uint64_t serviceID = 0;  // identifier of the HID service node
    std::string descriptorHash;
    friend bool operator==(const Attachment&, const Attachment&) = default;

    // This boot's identifier, read once per process from the kernel (see parseBootSession);
    // absent for the whole process when it cannot be read or is malformed. Thread-safe.
    static std::optional<Uuid> currentBootSession();
  };

  // The USB device and interface: valid within one boot session while the controller stays on
  // the same USB device node.
  struct USBAttachment {
    Uuid bootSession;
    std::uint64_t parentID = 0;  // identifier of the USB device node
    std::uint8_t interface = 0;
    std::string descriptorHash;
    friend bool operator==(const USBAttachment&, const USBAttachment&) = default;
  };

  // The digest input: one part, salted, with the full wire report (report ID byte first unless
  // the ID is 0).
  template <class Part>
  struct Baseline {
    Uuid salt;
    Part unit;
    std::uint8_t reportID = 0;
    Bytes report;
  };

  // The content of a record file: a JSON object with exactly these keys (absent digests are
  // left out).
  struct Record {
    std::int64_t schemaVersion = kSchemaVersion;
    Uuid salt;  // drawn fresh for the record; salts each of its digests
    std::uint8_t reportID = 0;
    std::optional<std::string> originalDigest;       // bound to the Unit
    std::optional<std::string> attachmentDigest;     // bound to the Attachment
    std::optional<std::string> usbAttachmentDigest;  // bound to the USBAttachment

    // Decodes a record file's bytes. Fails (naming the key) on anything that is not such an
    // object, and on any schema version but 1. Pure; never throws.
    static Expected<Record, JsonError> decode(std::span<const std::uint8_t> bytes);
    // Compact JSON.
    Bytes encode() const;

    friend bool operator==(const Record&, const Record&) = default;
  };

  // What a surviving record means for the controller now: the answer of reconcile(), kept per
  // attachment by the device layer and shown by the support report (see isPending and friends
  // below the class).
  enum class Recovery {
    originalModeConfirmed,     // the controller returns its original report again; record removed
    profileBaselineConfirmed,  // it matches the reviewed profile baseline; record moved aside
    observationOnly,           // the record is unreadable, malformed or cannot be compared
    recordUnavailable,         // the record is locked by another holder or could not be accessed
    readbackUnavailable,       // the controller did not return its current report
    originalModeOrConnectionUnverified,  // nothing matched; the mode may still be changed
  };

  // The held reservation of one record: an exclusive lock on "<record>.lock", held for the
  // object's whole life and dropped when it is destroyed. The lock file is never deleted.
  // Move-only; a second lease on the same record fails, in this process too.
  class Lease {
   public:
    // Opens (creating it 0600 if missing, never through a link) and locks the record's lock
    // file without blocking; nothing when either fails.
    static std::optional<Lease> acquire(const std::filesystem::path& recordURL, StepObserver onStep = {});

    const std::filesystem::path& recordURL() const { return recordURL_; }

    // Removes the record file (not the lock file). True when it was removed; false when it could
    // not be (including when it was already gone). The lease stays held.
    bool clear();

   private:
    Lease(std::filesystem::path recordURL, files::LockFile lock, StepObserver onStep)
        : recordURL_(std::move(recordURL)), lock_(std::move(lock)), onStep_(std::move(onStep)) {}

    std::filesystem::path recordURL_;
    files::LockFile lock_;
    StepObserver onStep_;
  };

  // `directory` is the application support folder (the one holding the learned devices).
  explicit ModeWriteJournal(std::filesystem::path directory, StepObserver onStep = {})
      : directory_(std::move(directory)), onStep_(std::move(onStep)) {}

  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path folder() const { return directory_ / kFolderName; }

  // "<folder>/<vendor>-<product>.json" in plain decimal. Nothing unless both IDs are in
  // 1...0xFFFF, so no other value can shape a path.
  std::optional<std::filesystem::path> recordURL(std::int64_t vendorID, std::int64_t productID) const;

  // Writes the record before a Device Mode write: folder (0700), lease, a check that no record
  // exists, fresh salt, one digest of `originalReport` per present part, atomic durable write.
  // Nothing (and no record left behind) when any of that fails, when no part is given, or when
  // the IDs form no path; the caller must then not write. The caller keeps the lease until the
  // original mode is confirmed and the record cleared, or until the attachment goes away.
  std::optional<Lease> reserve(std::int64_t vendorID, std::int64_t productID, std::uint8_t reportID,
                               std::span<const std::uint8_t> originalReport, const std::optional<Unit>& unit,
                               const std::optional<Attachment>& attachment,
                               const std::optional<USBAttachment>& usbAttachment) const;

  // Whether anything exists at the record path (a link counts, and is not followed).
  bool hasRecord(std::int64_t vendorID, std::int64_t productID) const;

  // A report for a report ID, or nothing.
  using ReportSource = std::function<std::optional<Bytes>(std::uint8_t reportID)>;

  // Decides what a surviving record means for the controller now; nothing when there is no
  // record (or the IDs form no path). `read` returns the controller's current feature report;
  // `reviewedBaseline` the report a reviewed device profile declares as its baseline, and is
  // asked only when neither the record nor the present connection can identify the unit. The
  // record file is closed and the lease released before this returns.
  std::optional<Recovery> reconcile(std::int64_t vendorID, std::int64_t productID, const std::optional<Unit>& unit,
                                    const std::optional<Attachment>& attachment,
                                    const std::optional<USBAttachment>& usbAttachment,
                                    const ReportSource& reviewedBaseline, const ReportSource& read) const;

  // Lower-case hex SHA-256 over the sorted-keys compact JSON of Baseline{salt, part, reportID,
  // report}. Nothing when the part cannot be encoded faithfully (a text that is not UTF-8).
  static std::optional<std::string> digest(const Uuid& salt, const Unit& part, std::uint8_t reportID,
                                           std::span<const std::uint8_t> report);
  static std::optional<std::string> digest(const Uuid& salt, const Attachment& part, std::uint8_t reportID,
                                           std::span<const std::uint8_t> report);
  static std::optional<std::string> digest(const Uuid& salt, const USBAttachment& part, std::uint8_t reportID,
                                           std::span<const std::uint8_t> report);

 private:
  void step(Step s) const {
    if (onStep_) onStep_(s);
  }

  std::filesystem::path directory_;
  StepObserver onStep_;
};

// The contents of the kernel's boot identifier file: exactly 37 bytes, a UUID and a newline.
// Anything else gives nothing.
std::optional<Uuid> parseBootSession(std::span<const std::uint8_t> bytes);

// While a recovery is pending (every case but the two confirmations) the attachment is only
// listened to, never captured, and no further mode write is admitted.
bool isPending(ModeWriteJournal::Recovery recovery);
// The two cases that often clear by themselves shortly after the controller enumerates.
bool allowsTimedReadRetry(ModeWriteJournal::Recovery recovery);
// The text the support report shows.
std::string_view description(ModeWriteJournal::Recovery recovery);

template <>
struct EnumText<ModeWriteJournal::Recovery> {
  static constexpr std::array<std::pair<ModeWriteJournal::Recovery, std::string_view>, 6> entries{{
      {ModeWriteJournal::Recovery::originalModeConfirmed, "originalModeConfirmed"},
      {ModeWriteJournal::Recovery::profileBaselineConfirmed, "profileBaselineConfirmed"},
      {ModeWriteJournal::Recovery::observationOnly, "observationOnly"},
      {ModeWriteJournal::Recovery::recordUnavailable, "recordUnavailable"},
      {ModeWriteJournal::Recovery::readbackUnavailable, "readbackUnavailable"},
      {ModeWriteJournal::Recovery::originalModeOrConnectionUnverified, "originalModeOrConnectionUnverified"},
  }};
};

template <>
struct EnumText<ModeWriteJournal::Step> {
  static constexpr std::array<std::pair<ModeWriteJournal::Step, std::string_view>, 6> entries{{
      {ModeWriteJournal::Step::folderReady, "folderReady"},
      {ModeWriteJournal::Step::leaseTaken, "leaseTaken"},
      {ModeWriteJournal::Step::absenceChecked, "absenceChecked"},
      {ModeWriteJournal::Step::recordWritten, "recordWritten"},
      {ModeWriteJournal::Step::recordRemoved, "recordRemoved"},
      {ModeWriteJournal::Step::recordRetired, "recordRetired"},
  }};
};

}  // namespace orvelo
