#pragma once
// The fixed raw multi-touch format of the WCH-based touch controller (USB 27C0:0859). Its one known
// report descriptor sends every contact of a scan in input report 13, so these reports are
// decoded at fixed offsets without descriptor parsing. The device layer decodes every raw report
// of a supported controller here, on the main thread; the functions are pure and may run on any
// thread.
//
// Report 13 payload (53 bytes, after an optional report ID byte 0x0D):
//   5*i + 0  status of record i (i = 0...9): bit 0 tip switch, bits 4...7 contact id, bits 1...3 unused
//   5*i + 1  X, 16-bit little-endian, 0...16383 (high byte at most 0x3F)
//   5*i + 3  Y, 16-bit little-endian, 0...9599
//   50       2 bytes unused
//   52       contact count: records with the tip switch set, at most 10

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "decoding/TouchPoint.h"

namespace orvelo {

struct WCHRawTouchReport {
  WCHRawTouchReport() = delete;

  static constexpr std::int64_t kVendorID = 0x27C0;
  static constexpr std::int64_t kProductID = 0x0859;
  // SHA-256 of the one descriptor layout whose report 13 is decoded here, lower-case hex.
  static constexpr std::string_view kDescriptorDigest =
      "e787a7df860cd218c3c7afcd6f771c55be1adcb0111ca28bf407407b3c297877";
  static constexpr std::uint32_t kReportID = 13;
  static constexpr std::size_t kPayloadLength = 53;
  static constexpr std::size_t kRecordCount = 10;

  // The report was decoded; the frame is sorted by contact id and may be empty.
  struct Contacts {
    TouchFrame frame;
  };
  // The report carries the decoder's report ID but is rejected as a whole; `reason` is one of the
  // decoder's fixed English texts (it becomes the connection's last input error).
  struct Failure {
    std::string reason;
    friend bool operator==(const Failure&, const Failure&) = default;
  };
  // The report has another report ID and is not for this decoder.
  struct NotApplicable {
    friend constexpr bool operator==(const NotApplicable&, const NotApplicable&) = default;
  };
  // Outcome of this decoder and of WCHMouseFallback::decode.
  using Result = std::variant<Contacts, Failure, NotApplicable>;

  // True for the known WCH controller: vendor 0x27C0, product 0x0859, and a descriptor whose
  // SHA-256 in lower-case hex equals `expectedDigest`. Production callers leave `expectedDigest`
  // at the known layout's digest; tests supply the digest of a descriptor they built.
  static bool supports(std::int64_t vendorID, std::int64_t productID, std::span<const std::uint8_t> descriptor,
                       std::string_view expectedDigest = kDescriptorDigest);

  // Decodes one raw report as delivered (53 payload bytes, or 54 led by the report ID byte).
  static Result decode(std::uint32_t reportID, std::span<const std::uint8_t> bytes);
};

}  // namespace orvelo
