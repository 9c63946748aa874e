#pragma once
// Descriptor fixtures for the touchscreens the tests meet, built from the public HID Usage Tables
// with HidDescriptorBuilder, together with encoders of their input reports.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/HidDescriptorBuilder.h"

namespace orvelo::fixtures {

// One contact slot as a test writes it into a report. Lifted slots (tip false) still carry values.
struct Slot {
  bool tip = true;
  std::uint32_t contactId = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
};

// How a touch screen names its contact collections: all Finger; only the first Finger and the
// others without a usage; the first Finger and the others with a vendor usage (0xFF00/0x01);
// none named.
enum class ContactNaming { finger, firstFingerOnly, laterVendor, none };

// A Touch Screen application with `fingers` Finger logical collections on one report, each
//   Tip Switch (1 bit, 0...1), 7 bits padding, Contact Identifier (8 bits, 0...255),
//   X and Y (16 bits each, 0...xMax / 0...yMax, Generic Desktop page)        = 48 bits a finger,
// then the report-wide Contact Count (8 bits, 0...contactCountMax), Contact Count Maximum (8 bits,
// 0...capacity, or 0...fingers, reporting its maximum) and Scan Time (16 bits, 0...65535), each
// optional, and a Feature report with Contact Count Maximum (the same field).
// reportId 0 leaves out the Report ID item: the report is unnumbered.
struct MultiFingerTouchScreen {
  static constexpr std::int64_t kFingerBits = 48;
  static constexpr std::int64_t kTipOffset = 0;
  static constexpr std::int64_t kContactIdOffset = 8;
  static constexpr std::int64_t kXOffset = 16;
  static constexpr std::int64_t kYOffset = 32;

  int fingers = 10;
  std::uint8_t reportId = 1;
  std::int64_t xMax = 4095;
  std::int64_t yMax = 4095;
  bool withContactCount = true;
  bool withScanTime = true;
  std::int64_t contactCountMax = 255;
  std::optional<std::uint8_t> featureReportId = 2;  // Contact Count Maximum; none when absent
  bool capacityInInput = false;  // Contact Count Maximum in the input report as well
  ContactNaming naming = ContactNaming::finger;
  // Contact Count Maximum's logical maximum: the contacts the controller tracks; 0 for `fingers`.
  std::int64_t capacity = 0;
  // Contact Identifier's declared logical maximum (the field stays 8 bits wide).
  std::int64_t identifierMax = 255;

  // Appends the Touch Screen application collection (and nothing else).
  void appendTo(HidDescriptorBuilder& builder) const;
  std::vector<std::uint8_t> descriptor() const;

  std::int64_t payloadLength() const;
  std::int64_t contactCountOffset() const { return fingers * kFingerBits; }
  std::int64_t capacityOffset() const { return contactCountOffset() + (withContactCount ? 8 : 0); }
  std::int64_t scanTimeOffset() const { return capacityOffset() + (capacityInInput ? 8 : 0); }
  // Contact Count Maximum's logical maximum.
  std::int64_t declaredCapacity() const { return capacity != 0 ? capacity : fingers; }

  // An input report (report ID byte first when numbered): `slots` fill the finger collections in
  // order, the remaining slots stay zero (lifted).
  std::vector<std::uint8_t> report(std::span<const Slot> slots, std::uint32_t contactCount,
                                   std::uint32_t scanTime = 0) const;
  std::vector<std::uint8_t> report(std::initializer_list<Slot> slots, std::uint32_t contactCount,
                                   std::uint32_t scanTime = 0) const {
    return report(std::span<const Slot>(slots.begin(), slots.size()), contactCount, scanTime);
  }
};

// One Finger collection with a report-wide Contact Count: a controller that sends one contact per
// report (the count says how many contacts the frame has).
MultiFingerTouchScreen singleFingerTouchScreen();

// A Pen application (report penReportId) with a Stylus physical collection:
//   Tip Switch, Barrel Switch, In Range (1 bit each), 5 bits padding, X and Y (16 bits, 0...4095);
// beside a two-finger touch screen (`touch`, report 2, Contact Count Maximum feature on report 3).
struct PenAndTouchScreen {
  std::uint8_t penReportId = 1;
  MultiFingerTouchScreen touch{.fingers = 2, .reportId = 2, .featureReportId = 3};

  std::vector<std::uint8_t> descriptor() const;
  std::vector<std::uint8_t> penReport(bool tip, bool inRange, std::int64_t x, std::int64_t y) const;
};

// A two-finger touch screen (report 1) and an absolute mouse application (report 2): Pointer
// physical collection with Buttons 1...2 (1 bit each), 6 bits padding, X and Y (16 bits, 0...32767).
struct TouchScreenWithMouse {
  MultiFingerTouchScreen touch{.fingers = 2, .reportId = 1, .featureReportId = std::nullopt};
  std::uint8_t mouseReportId = 2;

  std::vector<std::uint8_t> descriptor() const;
  std::vector<std::uint8_t> mouseReport(std::uint8_t buttons, std::int64_t x, std::int64_t y) const;
};

// A Device Configuration application (0x0D/0x0E) on Feature report `reportId` with a Device
// Settings logical collection: Device Mode (0x52, 8 bits, 0...10) at bit 0 and Device Identifier
// (0x53, 8 bits, 0...15) at bit 8.
struct DeviceConfiguration {
  static constexpr std::int64_t kDeviceModeOffset = 0;
  static constexpr std::int64_t kDeviceIdentifierOffset = 8;
  std::uint8_t reportId = 3;

  void appendTo(HidDescriptorBuilder& builder) const;
};

// A ten-finger touch screen (input report 1, Contact Count Maximum on feature report 2) followed by
// a Device Configuration application on feature report 3.
std::vector<std::uint8_t> touchScreenWithDeviceConfiguration();

// The companion absolute mouse of a WCH touch controller: a Mouse application on report 7 with a
// Pointer physical collection: Button 1 (1 bit), 7 bits padding, X (16 bits, 0...0x3FFF), Y (16
// bits, 0...yMax), 8 bits padding. The controller declares Y up to 0x257F; axes are absolute
// unless `relativeAxes`.
std::vector<std::uint8_t> wchCompanionMouse(std::int64_t yMax = 0x257F, bool relativeAxes = false);
// One report 7 of that mouse, report ID first.
std::vector<std::uint8_t> wchCompanionMouseReport(std::uint8_t buttons, std::uint16_t x, std::uint16_t y);

}  // namespace orvelo::fixtures
