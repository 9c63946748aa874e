#pragma once
// Writes HID report descriptors item by item so tests can state a descriptor readably, and packs
// report payloads bit by bit. Usage numbers come from the public HID Usage Tables.
//
//   HidDescriptorBuilder b;
//   b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication)
//    .reportId(1)
//    .usage(hid::kUsageTipSwitch).logical(0, 1).reportSize(1).reportCount(1).input(hid::kDataVariable)
//    ...
//    .endCollection();
//   std::vector<std::uint8_t> descriptor = b.bytes();

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "decoding/HidUsages.h"

namespace orvelo {
namespace hid {

// Collection types.
inline constexpr std::uint8_t kPhysical = 0x00;
inline constexpr std::uint8_t kApplication = 0x01;
inline constexpr std::uint8_t kLogical = 0x02;
inline constexpr std::uint8_t kReport = 0x03;

// Main item flags (Input, Output, Feature).
inline constexpr std::uint32_t kDataArray = 0x000;        // Data, Array, Absolute
inline constexpr std::uint32_t kConstant = 0x001;         // Constant, Array, Absolute (padding)
inline constexpr std::uint32_t kDataVariable = 0x002;     // Data, Variable, Absolute
inline constexpr std::uint32_t kConstantVariable = 0x003;  // Constant, Variable, Absolute
inline constexpr std::uint32_t kRelative = 0x004;
inline constexpr std::uint32_t kVolatile = 0x080;
inline constexpr std::uint32_t kBufferedBytes = 0x100;

}  // namespace hid

class HidDescriptorBuilder {
 public:
  // Global items.
  HidDescriptorBuilder& usagePage(std::uint32_t page);
  HidDescriptorBuilder& logicalMinimum(std::int64_t value);
  HidDescriptorBuilder& logicalMaximum(std::int64_t value);
  HidDescriptorBuilder& logical(std::int64_t minimum, std::int64_t maximum);
  HidDescriptorBuilder& physical(std::int64_t minimum, std::int64_t maximum);
  HidDescriptorBuilder& unit(std::uint32_t unit);
  HidDescriptorBuilder& unitExponent(std::int64_t exponent);
  HidDescriptorBuilder& reportSize(std::uint32_t bits);
  HidDescriptorBuilder& reportId(std::uint32_t id);
  HidDescriptorBuilder& reportCount(std::uint32_t count);
  HidDescriptorBuilder& push();
  HidDescriptorBuilder& pop();

  // Local items. usage(id) uses the page in effect; usage(page, id) is the four-byte form.
  HidDescriptorBuilder& usage(std::uint32_t id);
  HidDescriptorBuilder& usage(std::uint32_t page, std::uint32_t id);
  HidDescriptorBuilder& usageMinimum(std::uint32_t id);
  HidDescriptorBuilder& usageMaximum(std::uint32_t id);

  // Main items.
  HidDescriptorBuilder& collection(std::uint8_t type);
  HidDescriptorBuilder& endCollection();
  HidDescriptorBuilder& input(std::uint32_t flags);
  HidDescriptorBuilder& output(std::uint32_t flags);
  HidDescriptorBuilder& feature(std::uint32_t flags);

  // Report Size and Report Count together.
  HidDescriptorBuilder& bits(std::uint32_t size, std::uint32_t count);
  HidDescriptorBuilder& padding(std::uint32_t bitCount);  // one constant Input item
  // Any bytes at all, for malformed items.
  HidDescriptorBuilder& raw(std::initializer_list<std::uint8_t> bytes);
  HidDescriptorBuilder& append(std::span<const std::uint8_t> bytes);

  // A short item with the smallest data size that holds `data` (at least one byte).
  HidDescriptorBuilder& item(std::uint8_t type, std::uint8_t tag, std::uint32_t data);
  // A short item without data.
  HidDescriptorBuilder& emptyItem(std::uint8_t type, std::uint8_t tag);

  // Identity the parser gives the most recently opened collection (offset just past its item).
  std::int64_t lastCollectionIdentity() const { return lastCollection_; }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  HidDescriptorBuilder& signedItem(std::uint8_t type, std::uint8_t tag, std::int64_t value);
  std::vector<std::uint8_t> bytes_;
  std::int64_t lastCollection_ = -1;
};

// Packs values into a report payload, least significant bit first as HID orders them.
class HidReportWriter {
 public:
  explicit HidReportWriter(std::size_t payloadLength) : payload_(payloadLength, 0) {}
  // Writes the low `width` bits of `value` (two's complement for negative values) at `bitOffset`.
  HidReportWriter& put(std::int64_t bitOffset, std::int64_t width, std::int64_t value);
  // The payload, preceded by the report ID byte when one is given.
  std::vector<std::uint8_t> bytes(std::optional<std::uint8_t> reportId = std::nullopt) const;

 private:
  std::vector<std::uint8_t> payload_;
};

}  // namespace orvelo
