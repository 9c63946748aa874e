/*
 * Decodes mouse report 7 into a frame of at most one contact. It checks the prefix and length,
 * then the button byte, then the coordinate range, and only then normalises X and Y into frame
 * units.
 */
#include "decoding/WCHMouseFallback.h"

#include <utility>

#include "decoding/WCHReportFormat.h"

namespace orvelo {

WCHRawTouchReport::Result WCHMouseFallback::decode(std::uint32_t reportID, std::span<const std::uint8_t> bytes) {
  if (reportID != kReportID) return WCHRawTouchReport::NotApplicable{};

  const auto found = wch::payload(bytes, kReportID, kPayloadLength);
  if (!found) return wch::failure("Unexpected WCH mouse report length or prefix");
  const auto payload = *found;

  const std::uint8_t buttons = payload[0];
  // Any button byte from 2 to 255 rejects the whole report rather than being read as pressed.
  if (buttons > 1) return wch::failure("Unsupported WCH mouse button flags");
  // Released: the coordinates of a released pointer mean nothing, so they are not checked.
  if (buttons == 0) return WCHRawTouchReport::Contacts{};

  // For example, X bytes 0x00 0x40 (16384) or a Y of 9600 fail here before anything is normalised.
  if (!wch::coordinatesInRange(payload, 1)) return wch::failure("WCH mouse coordinates outside declared range");
  const std::uint16_t x = wch::littleEndian16(payload, 1);
  const std::uint16_t y = wch::littleEndian16(payload, 3);
  TouchFrame frame;
  // The contact id is always 0, so successive pressed reports read as one continuing contact.
  frame.emplace_back(true, std::uint8_t{0}, wch::kRangeX.normalize(x), wch::kRangeY.normalize(y));
  return WCHRawTouchReport::Contacts{std::move(frame)};
}

}  // namespace orvelo
