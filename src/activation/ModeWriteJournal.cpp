// The journal's file operations: reserving a record, the lease over its lock file, and the
// reconciliation of a surviving record.

#include "activation/ModeWriteJournal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "routing/InstanceKey.h"

namespace orvelo {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kRecordMode = 0600;

enum class PathState { absent, present, unknown };

// lstat, so a link at the path is seen as a link and never followed.
PathState pathState(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) return PathState::present;
  return errno == ENOENT ? PathState::absent : PathState::unknown;
}

std::filesystem::path lockURL(const std::filesystem::path& recordURL) {
  std::filesystem::path lock = recordURL;
  lock += ModeWriteJournal::kLockSuffix;
  return lock;
}

}  // namespace

std::optional<ModeWriteJournal::Lease> ModeWriteJournal::Lease::acquire(const std::filesystem::path& recordURL,
                                                                        StepObserver onStep) {
  auto lock = files::LockFile::acquire(lockURL(recordURL));
  if (!lock) return std::nullopt;
  return Lease(recordURL, std::move(*lock), std::move(onStep));
}

bool ModeWriteJournal::Lease::clear() {
  std::error_code error;
  const bool removed = std::filesystem::remove(recordURL_, error) && !error;
  if (removed && onStep_) onStep_(Step::recordRemoved);
  return removed;
}

std::optional<std::filesystem::path> ModeWriteJournal::recordURL(std::int64_t vendorID, std::int64_t productID) const {
  if (!isUsbID(vendorID) || !isUsbID(productID)) return std::nullopt;
  return folder() / (std::to_string(vendorID) + "-" + std::to_string(productID) + ".json");
}

bool ModeWriteJournal::hasRecord(std::int64_t vendorID, std::int64_t productID) const {
  const auto url = recordURL(vendorID, productID);
  return url && pathState(*url) == PathState::present;
}

std::optional<ModeWriteJournal::Lease> ModeWriteJournal::reserve(
    std::int64_t vendorID, std::int64_t productID, std::uint8_t reportID, std::span<const std::uint8_t> originalReport,
    const std::optional<Unit>& unit, const std::optional<Attachment>& attachment,
    const std::optional<USBAttachment>& usbAttachment) const {
  if (!unit && !attachment && !usbAttachment) return std::nullopt;
  const auto url = recordURL(vendorID, productID);
  if (!url) return std::nullopt;

  if (!files::createDirectories(folder(), kFolderMode)) return std::nullopt;
  step(Step::folderReady);

  auto lease = Lease::acquire(*url, onStep_);
  if (!lease) return std::nullopt;
  step(Step::leaseTaken);

  // Anything already at the path (a surviving record, a link, an unreadable entry) blocks every
  // write for this model until reconciliation has dealt with it.
  if (pathState(*url) != PathState::absent) return std::nullopt;
  step(Step::absenceChecked);

  Record record;
  record.salt = Uuid::random();
  record.reportID = reportID;
  if (unit) record.originalDigest = digest(record.salt, *unit, reportID, originalReport);
  if (attachment) record.attachmentDigest = digest(record.salt, *attachment, reportID, originalReport);
  if (usbAttachment) record.usbAttachmentDigest = digest(record.salt, *usbAttachment, reportID, originalReport);
  if (!record.originalDigest && !record.attachmentDigest && !record.usbAttachmentDigest) return std::nullopt;

  if (!files::writeFileAtomically(*url, record.encode(), kRecordMode)) {
    // The write can fail after the rename (flushing the folder); the path was free and we hold
    // the lease, so whatever is there now is ours to take back.
    std::error_code ignored;
    std::filesystem::remove(*url, ignored);
    return std::nullopt;
  }
  step(Step::recordWritten);
  return lease;
}

std::optional<ModeWriteJournal::Recovery> ModeWriteJournal::reconcile(
    std::int64_t vendorID, std::int64_t productID, const std::optional<Unit>& unit,
    const std::optional<Attachment>& attachment, const std::optional<USBAttachment>& usbAttachment,
    const ReportSource& reviewedBaseline, const ReportSource& read) const {
  const auto url = recordURL(vendorID, productID);
  if (!url || pathState(*url) == PathState::absent) return std::nullopt;

  auto lease = Lease::acquire(*url, onStep_);
  if (!lease) return Recovery::recordUnavailable;
  step(Step::leaseTaken);

  // Never through a link, never blocking on a FIFO: anything but a regular file counts as a
  // record that cannot be opened.
  const auto bytes = files::readFileCapped(*url, kMaxRecordBytes, files::ReadOptions{.followLinks = false});
  // Too large is a record we will not read; every other failure (gone since the check, not a
  // regular file, no access, an I/O error) is one we could not get at.
  if (!bytes) {
    return bytes.error().kind == files::FileErrorKind::tooLarge ? Recovery::observationOnly
                                                                : Recovery::recordUnavailable;
  }
  if (bytes->empty()) return Recovery::observationOnly;
  const auto record = Record::decode(*bytes);
  if (!record) return Recovery::observationOnly;

  // The pairs of a part present now and the record's digest bound to the same kind of part.
  const bool unitPair = unit && record->originalDigest;
  const bool attachmentPair = attachment && record->attachmentDigest;
  const bool usbPair = usbAttachment && record->usbAttachmentDigest;
  if (!unitPair && !attachmentPair && !usbPair) return Recovery::observationOnly;

  const auto current = read ? read(record->reportID) : std::nullopt;
  if (!current) return Recovery::readbackUnavailable;

  const auto matches = [&](const auto& part, const std::optional<std::string>& stored) {
    return digest(record->salt, part, record->reportID, *current) == stored;
  };
  if ((unitPair && matches(*unit, record->originalDigest)) ||
      (attachmentPair && matches(*attachment, record->attachmentDigest)) ||
      (usbPair && matches(*usbAttachment, record->usbAttachmentDigest))) {
    return lease->clear() ? Recovery::originalModeConfirmed : Recovery::recordUnavailable;
  }

  // Where the record or the connection can speak for the unit, only its own digest may clear the
  // record; a profile baseline cannot tell this unit's original mode from a changed one.
  if (record->originalDigest || unit) return Recovery::originalModeOrConnectionUnverified;

  const auto baseline = reviewedBaseline ? reviewedBaseline(record->reportID) : std::nullopt;
  if (!baseline || !std::ranges::equal(*baseline, *current)) return Recovery::originalModeOrConnectionUnverified;

  // Kept aside rather than deleted; a retired record is never read again.
  const auto retired = folder() / (std::string(kRetiredPrefix) + Uuid::random().toString() + ".json");
  std::error_code error;
  std::filesystem::rename(*url, retired, error);
  if (error) return Recovery::recordUnavailable;
  step(Step::recordRetired);
  return Recovery::profileBaselineConfirmed;
}

}  // namespace orvelo
