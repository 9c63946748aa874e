/*
 * Recognises the WCH controller by vendor, product and descriptor digest, and decodes report 13 by
 * walking its ten fixed five-byte records. Only records with the tip switch set become contacts.
 * Each one is checked for a unique id and in-range coordinates, the total is checked against the
 * count byte, and the frame is sorted to meet the TouchPoint frame order.
 */
#include "decoding/WCHRawTouchReport.h"

#include <algorithm>
#include <utility>

#include "decoding/WCHReportFormat.h"
#include "foundation/Crypto.h"

namespace orvelo {
namespace {

using wch::failure;

constexpr std::size_t kRecordLength = 5;
// The count byte follows the ten records (50 bytes) and two unused bytes.
constexpr std::size_t kContactCountOffset = 52;

}  // namespace

bool WCHRawTouchReport::supports(std::int64_t vendorID, std::int64_t productID, std::span<const std::uint8_t> descriptor,
                                 std::string_view expectedDigest) {
  if (vendorID != kVendorID || productID != kProductID) return false;
  // The comparison is exact, so an upper-case digest never matches.
  return sha256Hex(descriptor) == expectedDigest;
}

WCHRawTouchReport::Result WCHRawTouchReport::decode(std::uint32_t reportID, std::span<const std::uint8_t> bytes) {
  if (reportID != kReportID) return NotApplicable{};

  const auto found = wch::payload(bytes, kReportID, kPayloadLength);
  if (!found) return failure("Unexpected Report 13 length or prefix");
  const auto payload = *found;

  const std::uint8_t contactCount = payload[kContactCountOffset];
  // Counts 11 to 255 are rejected before any record is read; the equality check after the loop
  // catches the rest.
  if (contactCount > kRecordCount) return failure("Unsupported hybrid/contact count");

  TouchFrame frame;
  frame.reserve(kRecordCount);
  // A contact id is four bits (0 to 15), so sixteen bits cover every id; for example, status 0x31
  // gives id 3 and bit 0x0008.
  std::uint16_t takenIDs = 0;  // bit n: contact id n already used by an earlier touching record
  for (std::size_t i = 0; i < kRecordCount; ++i) {
    const auto record = payload.subspan(i * kRecordLength, kRecordLength);
    const std::uint8_t status = record[0];
    // Records without the tip switch are unused slots; the firmware leaves stale bytes there.
    if ((status & 0x01) == 0) continue;
    const auto contactID = static_cast<std::uint8_t>(status >> 4);
    const auto idBit = static_cast<std::uint16_t>(1u << contactID);
    if ((takenIDs & idBit) != 0) return failure("Duplicate active contact ID");
    takenIDs = static_cast<std::uint16_t>(takenIDs | idBit);

    if (!wch::coordinatesInRange(record, 1)) return failure("Contact outside descriptor range");
    const std::uint16_t x = wch::littleEndian16(record, 1);
    const std::uint16_t y = wch::littleEndian16(record, 3);
    frame.emplace_back(true, contactID, wch::kRangeX.normalize(x), wch::kRangeY.normalize(y));
  }
  // For example, two records with the tip switch but a count byte of 3 reject the report, even
  // though each record was valid on its own.
  if (frame.size() != contactCount) return failure("ContactCount disagrees with Tip Switches");

  // Records may sit in any slot order; for example, ids 5 then 2 in slots 0 and 1 come out as [2,
  // 5].
  std::sort(frame.begin(), frame.end(), [](const TouchPoint& a, const TouchPoint& b) { return a.contactID < b.contactID; });
  return Contacts{std::move(frame)};
}

}  // namespace orvelo
