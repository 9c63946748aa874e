#pragma once
// The HID usage pages and usages this driver reads, from the public HID Usage Tables. One table
// for the parser, the decoders and the tests, so a usage is spelled once.
//
// A usage number means something only together with its page: Generic Desktop X (0x30) and
// Digitizer Tip Pressure (0x30) share a number. Names say which page a usage belongs to where the
// grouping below does not.

#include <cstdint>

namespace orvelo::hid {

// Usage pages.
inline constexpr std::uint32_t kPageGenericDesktop = 0x01;
inline constexpr std::uint32_t kPageKeyboard = 0x07;
inline constexpr std::uint32_t kPageButton = 0x09;
inline constexpr std::uint32_t kPageDigitizer = 0x0D;
inline constexpr std::uint32_t kPageAlphanumericDisplay = 0x14;
inline constexpr std::uint32_t kPageVendor = 0xFF00;  // first of the vendor-defined pages
inline constexpr std::uint32_t kPageVendorLast = 0xFFFF;

constexpr bool isVendorPage(std::uint32_t page) { return page >= kPageVendor && page <= kPageVendorLast; }

// Generic Desktop usages.
inline constexpr std::uint32_t kUsagePointer = 0x01;
inline constexpr std::uint32_t kUsageMouse = 0x02;
inline constexpr std::uint32_t kUsageKeyboard = 0x06;
inline constexpr std::uint32_t kUsageX = 0x30;
inline constexpr std::uint32_t kUsageY = 0x31;

// Digitizer usages.
inline constexpr std::uint32_t kUsageDigitizer = 0x01;
inline constexpr std::uint32_t kUsagePen = 0x02;
inline constexpr std::uint32_t kUsageTouchScreen = 0x04;
inline constexpr std::uint32_t kUsageTouchPad = 0x05;
inline constexpr std::uint32_t kUsageDeviceConfiguration = 0x0E;
inline constexpr std::uint32_t kUsageStylus = 0x20;
inline constexpr std::uint32_t kUsageFinger = 0x22;
inline constexpr std::uint32_t kUsageDeviceSettings = 0x23;
inline constexpr std::uint32_t kUsageTipPressure = 0x30;
inline constexpr std::uint32_t kUsageInRange = 0x32;
inline constexpr std::uint32_t kUsageDataValid = 0x37;
inline constexpr std::uint32_t kUsageTipSwitch = 0x42;
inline constexpr std::uint32_t kUsageBarrelSwitch = 0x44;
inline constexpr std::uint32_t kUsageConfidence = 0x47;
inline constexpr std::uint32_t kUsageWidth = 0x48;
inline constexpr std::uint32_t kUsageHeight = 0x49;
inline constexpr std::uint32_t kUsageContactIdentifier = 0x51;
inline constexpr std::uint32_t kUsageDeviceMode = 0x52;
inline constexpr std::uint32_t kUsageDeviceIdentifier = 0x53;
inline constexpr std::uint32_t kUsageContactCount = 0x54;
inline constexpr std::uint32_t kUsageContactCountMaximum = 0x55;
inline constexpr std::uint32_t kUsageScanTime = 0x56;

}  // namespace orvelo::hid
