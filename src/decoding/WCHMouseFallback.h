#pragma once
// Report 7 of the absolute-mouse interface that the WCH touch controller exposes beside its
// digitizer: a single pointer, used until the controller starts sending multi-touch reports (see
// WCHInputSourcePolicy). Pure; the device layer calls it on the main thread for every report of
// the paired mouse interface.
//
// Report 7 payload (6 bytes, after an optional report ID byte 0x07):
//   0  button state: 0 released, 1 pressed
//   1  X, 16-bit little-endian, 0...16383 (high byte at most 0x3F)
//   3  Y, 16-bit little-endian, 0...9599
//   5  unused

#include <cstdint>
#include <span>

#include "decoding/WCHRawTouchReport.h"

namespace orvelo {

struct WCHMouseFallback {
  WCHMouseFallback() = delete;

  static constexpr std::uint32_t kReportID = 7;
  static constexpr std::size_t kPayloadLength = 6;

  // A released button gives an empty frame; a pressed one a single contact with id 0.
  static WCHRawTouchReport::Result decode(std::uint32_t reportID, std::span<const std::uint8_t> bytes);
};

}  // namespace orvelo
