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
#include <optional>
#include <span>
#include <vector>

#include "decoding/WCHRawTouchReport.h"

namespace orvelo {

struct WCHMouseFallback {
  WCHMouseFallback() = delete;

  static constexpr std::uint32_t kReportID = 7;
  static constexpr std::size_t kPayloadLength = 6;

  // A released button gives an empty frame; a pressed one a single contact with id 0.
  static WCHRawTouchReport::Result decode(std::uint32_t reportID, std::span<const std::uint8_t> bytes);

  // One touchscreen the companion mouse could belong to. The mouse and the digitizer are two
  // interfaces of one USB device, so they share its location and its USB parent.
  template <typename Key>
  struct Candidate {
    Key key{};
    std::optional<std::uint32_t> location{};  // USB location of the touchscreen; none when unknown
    bool exactDigitizer = false;               // the touchscreen reads the WCH raw digitizer format
    std::optional<std::uint64_t> usbParent{};  // registry ID of its USB device; none when not found
  };

  // The touchscreen a companion mouse at `location` (below `usbParent`) belongs to: the one WCH
  // digitizer candidate at the same location, on the same USB parent when both parents are known
  // (an unknown parent on either side excludes nothing). None for no location, location 0, no
  // such candidate or more than one.
  template <typename Key>
  static std::optional<Key> target(std::optional<std::uint32_t> location, std::optional<std::uint64_t> usbParent,
                                   const std::vector<Candidate<Key>>& candidates) {
    if (!location || *location == 0) return std::nullopt;
    std::optional<Key> found;
    bool several = false;
    for (const auto& candidate : candidates) {
      if (!candidate.exactDigitizer || candidate.location != location) continue;
      if (usbParent && candidate.usbParent && *usbParent != *candidate.usbParent) continue;
      several = several || found.has_value();
      found = candidate.key;
    }
    if (several) return std::nullopt;
    return found;
  }
};

}  // namespace orvelo
