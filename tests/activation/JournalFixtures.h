#pragma once
// A controller model, its parts and its Device Mode reports, shared by the journal tests.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "activation/ModeWriteJournal.h"

namespace orvelo::testing {

using Journal = ModeWriteJournal;
using Recovery = ModeWriteJournal::Recovery;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::int64_t kJournalVendor = 1234;
inline constexpr std::int64_t kJournalProduct = 5;
inline constexpr std::uint8_t kReportID = 3;
// Report ID byte, then the Device Mode field: mouse (0) before the write, multi-touch (2) after.
inline const Bytes kOriginal{0x03, 0x00, 0x00};
inline const Bytes kChanged{0x03, 0x02, 0x00};

inline const Uuid kBootA = *Uuid::parse("6F1C2D0E-8B7A-4C1D-9E2F-0A1B2C3D4E5F");
inline const Uuid kBootB = *Uuid::parse("0D9E8F7A-6B5C-4D3E-8F1A-2B3C4D5E6F70");
inline const std::string kDescriptorHash(64, 'a');

inline Journal::Unit unitPart() {
  return {InstanceKey{InstanceKeyTier::serialNumber, kJournalVendor, kJournalProduct, "SN-0042"}, kDescriptorHash, 0x0102, 2};
}
inline Journal::Attachment attachmentPart(Uuid boot = kBootA) { return {boot, 0x1000'0001, kDescriptorHash}; }
inline Journal::USBAttachment usbPart(Uuid boot = kBootA) { return {boot, 0x2000'0002, 2, kDescriptorHash}; }

// The parts of a connection, any of which may be unknown.
struct Parts {
  std::optional<Journal::Unit> unit;
  std::optional<Journal::Attachment> attachment;
  std::optional<Journal::USBAttachment> usb;
};

inline Parts allParts(Uuid boot = kBootA) { return {unitPart(), attachmentPart(boot), usbPart(boot)}; }

inline std::optional<Journal::Lease> reserve(const Journal& journal, const Parts& parts,
                                             const Bytes& original = kOriginal) {
  return journal.reserve(kJournalVendor, kJournalProduct, kReportID, original, parts.unit, parts.attachment, parts.usb);
}

// A report source that always answers `report` (or nothing).
inline Journal::ReportSource answering(std::optional<Bytes> report) {
  return [report](std::uint8_t) { return report; };
}

inline std::optional<Recovery> reconcile(const Journal& journal, const Parts& parts, std::optional<Bytes> current,
                                         std::optional<Bytes> baseline = std::nullopt) {
  return journal.reconcile(kJournalVendor, kJournalProduct, parts.unit, parts.attachment, parts.usb, answering(std::move(baseline)),
                           answering(std::move(current)));
}

inline std::filesystem::path recordPath(const Journal& journal) { return *journal.recordURL(kJournalVendor, kJournalProduct); }

inline bool entryExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Names in the journal folder that start with "retired-".
inline std::vector<std::filesystem::path> retiredRecords(const Journal& journal) {
  std::vector<std::filesystem::path> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(journal.folder(), ignored)) {
    if (entry.path().filename().string().starts_with(Journal::kRetiredPrefix)) found.push_back(entry.path());
  }
  return found;
}

}  // namespace orvelo::testing
