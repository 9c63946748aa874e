#include "decoding/WCHMouseFallback.h"

#include <string>
#include <utility>

#include "decoding/AxisRange.h"

namespace orvelo {
namespace {

constexpr AxisRange kRangeX = AxisRange::upTo(16383);
constexpr AxisRange kRangeY = AxisRange::upTo(9599);
constexpr std::uint8_t kMaxHighByteX = 0x3F;

WCHRawTouchReport::Failure failure(std::string_view reason) { return {std::string(reason)}; }

}  // namespace

WCHRawTouchReport::Result WCHMouseFallback::decode(std::uint32_t reportID, std::span<const std::uint8_t> bytes) {
  if (reportID != kReportID) return WCHRawTouchReport::NotApplicable{};

  std::span<const std::uint8_t> payload;
  if (bytes.size() == kPayloadLength) {
    payload = bytes;
  } else if (bytes.size() == kPayloadLength + 1 && bytes[0] == kReportID) {
    payload = bytes.subspan(1);
  } else {
    return failure("Unexpected WCH mouse report length or prefix");
  }

  const std::uint8_t buttons = payload[0];
  if (buttons > 1) return failure("Unsupported WCH mouse button flags");
  // Released: the coordinates of a released pointer mean nothing, so they are not checked.
  if (buttons == 0) return WCHRawTouchReport::Contacts{};

  const auto x = static_cast<std::uint16_t>(payload[1] | (payload[2] << 8));
  const auto y = static_cast<std::uint16_t>(payload[3] | (payload[4] << 8));
  if (payload[2] > kMaxHighByteX || y > kRangeY.logicalMax) return failure("WCH mouse coordinates outside declared range");
  TouchFrame frame;
  frame.emplace_back(true, std::uint8_t{0}, kRangeX.normalize(x), kRangeY.normalize(y));
  return WCHRawTouchReport::Contacts{std::move(frame)};
}

}  // namespace orvelo
