#pragma once
// One HID device (one interface of a USB touch controller, say) as the HID port hands it out:
// its properties, its elements, open and close, input delivery on the main queue, and feature
// report reads and writes.
//
// Delivery contract, which every implementation keeps:
//   - callbacks run on the main queue, never inline in a call of the caller's;
//   - nothing is delivered before schedule(), after unschedule(), while the device is not open,
//     after the device went away, or through a callback that was replaced or unregistered — also
//     when that happens inside an earlier callback of the same report;
//   - per input report: first the report callback, then one value per input element of that
//     report whose value changed (all of them for the first report, and for the first after
//     deliverWholeReports(); a relative element whenever its value is not zero), in descriptor
//     order, then the values of its frame-boundary elements (Digitizer Contact Count and Scan
//     Time) whether or not they changed, all with the report's timestamp, in the same turn of the
//     main queue as the report callback, so work that callback posts runs after them. The element
//     assembler closes a frame at a boundary value, so a report that carries one closes exactly one
//     frame, after the values it belongs to; the other values come only when they changed, as every
//     other listener expects;
//   - a report's timestamp is the host time it arrived from the device, not the time it was
//     delivered: a main queue busy for a while delivers old reports with their old times;
//   - after discardQueuedInput() nothing that arrived before the call is delivered.
//
// Main thread only. The device object stays valid after the hardware is gone; every operation
// then answers noDevice.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Result.h"
#include "ports/HIDElement.h"

namespace orvelo {

// The identity of one device object within the process. A device that is unplugged and plugged
// in again is a new object with a new key; keys are never reused.
struct HIDDeviceKey {
  std::uint64_t raw = 0;

  // A key no other device object of this process has had.
  static HIDDeviceKey next() {
    static std::atomic<std::uint64_t> counter{0};
    return HIDDeviceKey{counter.fetch_add(1, std::memory_order_relaxed) + 1};
  }

  friend bool operator==(const HIDDeviceKey&, const HIDDeviceKey&) = default;
  friend auto operator<=>(const HIDDeviceKey&, const HIDDeviceKey&) = default;
};

// Result of a HID operation: 0 for success, else one fixed code per failure the device layer
// tells apart. The codes are the platform's customary numbers, so that a status shows in logs and
// support reports as the familiar eight hexadecimal digits; any other value is a plain failure.
enum class HidStatus : std::int32_t {
  success = 0,
  error = static_cast<std::int32_t>(0xE00002BCu),           // any failure without its own code
  noResources = static_cast<std::int32_t>(0xE00002BEu),     // out of memory or handles
  noDevice = static_cast<std::int32_t>(0xE00002C0u),        // the device is gone
  badArgument = static_cast<std::int32_t>(0xE00002C2u),     // the call's arguments were refused
  exclusiveAccess = static_cast<std::int32_t>(0xE00002C5u),  // someone else holds it exclusively
  unsupported = static_cast<std::int32_t>(0xE00002C7u),     // the device cannot do this
  busy = static_cast<std::int32_t>(0xE00002D5u),            // try again later
  timeout = static_cast<std::int32_t>(0xE00002D6u),
  offline = static_cast<std::int32_t>(0xE00002D7u),         // disconnected while in use
  notReady = static_cast<std::int32_t>(0xE00002D8u),
  notPermitted = static_cast<std::int32_t>(0xE00002E2u),    // the user has not granted input access
};

template <>
struct EnumText<HidStatus> {
  using S = HidStatus;
  static constexpr std::array<std::pair<S, std::string_view>, 12> entries{{
      {S::success, "success"},
      {S::error, "error"},
      {S::noResources, "noResources"},
      {S::noDevice, "noDevice"},
      {S::badArgument, "badArgument"},
      {S::exclusiveAccess, "exclusiveAccess"},
      {S::unsupported, "unsupported"},
      {S::busy, "busy"},
      {S::timeout, "timeout"},
      {S::offline, "offline"},
      {S::notReady, "notReady"},
      {S::notPermitted, "notPermitted"},
  }};
};

// The status as the signed 32-bit number records and logs keep.
constexpr std::int32_t statusCode(HidStatus status) { return static_cast<std::int32_t>(status); }

// Shared: others may listen too. Seize: exclusive; the system's own handling of the device stops
// until it is closed.
enum class HidOpenMode { shared, seize };

template <>
struct EnumText<HidOpenMode> {
  static constexpr std::array<std::pair<HidOpenMode, std::string_view>, 2> entries{{
      {HidOpenMode::shared, "shared"},
      {HidOpenMode::seize, "seize"},
  }};
};

enum class HidReportType { input, output, feature };

// A device property: an integer, a (floating) number, a text or data, as the device states it.
struct HidProperty {
  std::variant<std::int64_t, double, std::string, std::vector<std::uint8_t>> value;

  // The integer, or a number that is an exact integer in range; otherwise none.
  std::optional<std::int64_t> integer() const;
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const std::vector<std::uint8_t>* data() const { return std::get_if<std::vector<std::uint8_t>>(&value); }

  friend bool operator==(const HidProperty&, const HidProperty&) = default;
};

inline std::optional<std::int64_t> HidProperty::integer() const {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) {
    // 2^63 is the first double above the int64 range; NaN fails both comparisons.
    if (*d >= -9223372036854775808.0 && *d < 9223372036854775808.0) {
      const auto i = static_cast<std::int64_t>(*d);
      if (static_cast<double>(i) == *d) return i;
    }
  }
  return std::nullopt;
}

// One element value of a report, delivered as the contract above says. `element` points into the
// device's element list and is valid during the callback only.
struct HidInputValue {
  const HIDElement* element = nullptr;
  std::int64_t integerValue = 0;
  std::uint64_t timestamp = 0;  // host ticks (Clock::hostTicks) of the report that carried it
};

// One input report. `bytes` is the report as the device sent it (report ID byte first when the
// device numbers its reports), copied into the registered buffer up to its capacity; `length`
// is the true length, which may be larger than `bytes`.
struct HidInputReport {
  HidStatus result = HidStatus::success;
  HidReportType type = HidReportType::input;
  std::uint32_t reportID = 0;
  std::span<const std::uint8_t> bytes;
  std::size_t length = 0;
  std::uint64_t timestamp = 0;  // host ticks (Clock::hostTicks) when the report arrived
};

// A feature report read: the status and the length the device answered. The bytes are in the
// caller's buffer; a device may claim a length larger than the buffer, and callers must check.
struct HidFeatureRead {
  HidStatus status = HidStatus::success;
  std::size_t length = 0;
};

class HidDevice {
 public:
  using InputValueCallback = std::function<void(HidStatus result, const HidInputValue& value)>;
  using InputReportCallback = std::function<void(const HidInputReport& report)>;

  virtual ~HidDevice() = default;

  virtual HIDDeviceKey key() const = 0;

  // Properties under their customary names: "VendorID", "ProductID", "VersionNumber" (integers),
  // "Product", "Manufacturer", "SerialNumber", "Transport" (texts), "LocationID",
  // "PrimaryUsagePage", "PrimaryUsage", "MaxInputReportSize", "MaxOutputReportSize",
  // "MaxFeatureReportSize" (integers), "ReportDescriptor" (data). None when the device has none.
  virtual std::optional<HidProperty> property(std::string_view name) const = 0;

  // Every element in descriptor order.
  virtual std::span<const HIDElement> elements() const = 0;

  // Whether one of the device's top-level application collections has this usage.
  virtual bool conformsTo(std::uint32_t usagePage, std::uint32_t usage) const = 0;

  virtual HidStatus open(HidOpenMode mode) = 0;
  virtual HidStatus close(HidOpenMode mode) = 0;

  // Replaces the value callback; an empty function unregisters it.
  virtual void setInputValueCallback(InputValueCallback callback) = 0;
  // Replaces the report callback; reports are copied into `buffer`, which must stay valid until
  // the callback is replaced or unregistered (an empty function) or the device is destroyed.
  virtual void setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) = 0;

  // The next report of each report ID delivers all its values again, changed or not, so that a
  // listener that dropped its state learns where a resting contact is. Called from the report
  // callback, it applies to that report's values.
  virtual void deliverWholeReports() = 0;

  // Delivery starts with schedule() and stops with unschedule().
  virtual void schedule() = 0;
  virtual void unschedule() = 0;

  // Drops every input report that arrived before this call and is not delivered yet, also what
  // the system queued while nobody read the device, so new input starts after it. Never blocks;
  // the reads it takes are bounded.
  virtual void discardQueuedInput() = 0;

  // Feature reports in wire form: the report ID byte, then the payload; the payload alone for
  // report ID 0. A read waits at most `timeLimit` seconds for the device and then answers
  // timeout, leaving the buffer alone; a write blocks until the device answers.
  virtual HidFeatureRead getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer,
                                          double timeLimit) = 0;
  virtual HidStatus setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) = 0;

  // Non-zero ID of the device's entry in the USB registry tree; 0 when unknown.
  virtual std::uint64_t registryEntry() const = 0;
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::HIDDeviceKey> {
  std::size_t operator()(const orvelo::HIDDeviceKey& key) const noexcept { return std::hash<std::uint64_t>{}(key.raw); }
};
