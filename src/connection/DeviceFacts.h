#pragma once
// The facts the device layer reads from one HID device before it decides anything about it: the
// identity pair and instance properties, the profile match context, the touchscreen fingerprint,
// the declared X and Y axes with Contact Count and Scan Time, the map from element cookies to
// contact slots, the descriptor facts for the capability verdict, the element-to-field map that
// feeds a shadow framing comparison, the mouse-mode button of a controller and the companion
// mouse of a WCH controller.
//
// Each reads only the device it is given and keeps nothing. They tolerate a device that says too
// little or the wrong thing: a missing or mistyped property gives the absent value (none, false,
// empty), never an error, and walks up the element tree are bounded (64 ancestors, a visited set),
// so a malformed or cyclic tree cannot hang the main thread. The device layer derives from this
// class, so that its callers read the facts as the layer's own (DeviceConnection::readDeviceMetadata).
// Any thread, as long as the device is not used elsewhere at the same time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "connection/TouchCapabilityDetector.h"
#include "decoding/AxisRange.h"
#include "decoding/DeclaredTouchAxes.h"
#include "decoding/WCHRawTouchReport.h"
#include "foundation/Logger.h"
#include "knowledge/DeviceProfileStore.h"
#include "observation/ParserComparison.h"
#include "ports/HIDElement.h"
#include "ports/HidDevice.h"
#include "routing/HIDInstanceNormalization.h"
#include "routing/InstanceKey.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

class DeviceElementLookup;

class DeviceFacts {
 public:
  // Facts read from one device, before anything is decided about it.
  using InstanceProperties = std::map<HIDInstanceProperty, HIDPropertyValue>;
  // Element cookie -> contact slot.
  using ContactSlotMap = std::unordered_map<std::uint32_t, std::uint8_t>;
  // Element cookie -> the comparison field its values feed.
  using ComparisonFieldMap = std::unordered_map<std::uint32_t, ParserComparison::Field>;

  // Walks up the element tree stop after this many ancestors.
  static constexpr std::int64_t kMaxAncestors = 64;
  // Contact slots beyond this many finger collections are not mapped.
  static constexpr std::size_t kMaxContactSlots = 256;

  struct DeviceMetadata {
    DeclaredTouchAxes axes;
    bool hasContactCount = false;  // a Digitizer Contact Count element (0x0D/0x54)
    bool hasScanTime = false;      // a Digitizer Scan Time element (0x0D/0x56)
    // Logical maxima of the first Contact Count and Contact Count Maximum (0x0D/0x55) elements:
    // what the contacts a controller can track are counted from.
    std::optional<std::int64_t> contactCountMax;
    std::optional<std::int64_t> contactCountMaximumMax;
    friend bool operator==(const DeviceMetadata&, const DeviceMetadata&) = default;
  };

  struct AxisResolution {
    std::optional<AxisRange> range;  // only a valid range (minimum below maximum)
    bool conflict = false;           // the candidates disagreed, even when no range was kept
    friend bool operator==(const AxisResolution&, const AxisResolution&) = default;
  };

  // Vendor and product ID, when both "VendorID" and "ProductID" are integers. Not range-checked.
  static std::optional<RawDeviceIdentity> rawDeviceIdentity(const HidDevice& device);
  // "PhysicalDeviceUniqueID", "SerialNumber", "LocationID", "Transport": texts, data, and numbers
  // that are exact unsigned 64-bit values; anything else is left out.
  static InstanceProperties hidInstanceProperties(const HidDevice& device);
  // The controller sends the fixed WCH raw format (identity, and a report descriptor whose
  // SHA-256 is `descriptorDigest`, lower-case hex).
  static bool usesWCHRawReports(const HidDevice& device,
                                std::string_view descriptorDigest = WCHRawTouchReport::kDescriptorDigest);
  // The descriptor's SHA-256 (lower-case hex) and the primary usage page and usage, each when
  // the device states it.
  static DeviceProfileStore::MatchContext profileMatchContext(const HidDevice& device);
  // The touchscreen as display routing knows it; none without a vendor and product ID in
  // 1...65535 or when the result would not be structurally valid.
  static std::optional<TouchscreenFingerprint> fingerprint(const HidDevice& device, std::optional<AxisRange> declaredX,
                                                           std::optional<AxisRange> declaredY, std::int64_t slotCount,
                                                           std::optional<std::string> descriptorHash);

  // Whether the nearest enclosing Digitizer collection with a usage is a Touch Screen or Finger
  // collection. `element` must be one of `elements`.
  static bool isInPreferredTouchScope(std::span<const HIDElement> elements, const HIDElement& element);
  // The declared X and Y (resolved among all X and Y elements, preferring those in the touch
  // scope) and whether Contact Count and Scan Time are declared.
  static DeviceMetadata readDeviceMetadata(const HidDevice& device);
  // One range from the candidates by the widest-span policy; a disagreement is logged once at
  // info level with `axis` ("X" or "Y") and the chosen range.
  static AxisResolution resolveAxis(std::span<const AxisRange::Candidate> candidates, std::string_view axis);
  // Input elements of the first 256 input finger collections, by cookie, to the collection's
  // position (its contact slot).
  static ContactSlotMap buildContactSlotMap(const HidDevice& device);
  // Finger collections and the touch usages that the capability verdict reads.
  static TouchCapabilityDetector::Facts descriptorFacts(const HidDevice& device, bool hasContactCount);

  // The cookie -> field map that feeds a framing comparison: X, Y and Tip Switch of every slot in
  // `slots`, Scan Time and Contact Count, each exactly once, all in the touch scope and on one
  // report, with the given ranges (and 0...1 for tips), none relative or an array. Empty when
  // anything is missing, doubled or different, so no comparison can run.
  static ComparisonFieldMap parserComparisonFields(const HidDevice& device, const ContactSlotMap& slots, AxisRange rangeX,
                                                   AxisRange rangeY);

  // The layer's log category, "DeviceConnection".
  static const Logger& logger();

  // The mouse-mode button of a controller: the one input element of `reportID` (any report when
  // none) that is Button 1 (0...1) in a Generic Desktop Pointer inside a Mouse collection. None
  // when there is no such element or more than one.
  static std::optional<std::uint32_t> passiveMouseButtonCookie(const HidDevice& device,
                                                               std::optional<std::uint8_t> reportID);

  // The endpoint is the controller's absolute mouse: identity 0x27C0:0x0859 and, on report 7,
  // absolute 16-bit X 0...0x3FFF, Y 0...0x257F and button 1.
  static bool isSupportedWCHMouse(const HidDevice& device);
  // "LocationID" when it is a whole number in 1...2^32-1; none otherwise.
  static std::optional<std::uint32_t> usbLocation(const HidDevice& device);

 protected:
  DeviceFacts() = default;

  static bool isInPreferredTouchScope(const DeviceElementLookup& lookup, const HIDElement& element);
  // The HID "VersionNumber" when it is exactly an unsigned 32-bit number.
  static std::optional<std::uint32_t> firmwareVersion(const HidDevice& device);
};

}  // namespace orvelo
