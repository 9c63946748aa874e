/*
 * Encodes HID short items into a growing byte vector, and packs report payloads bit by bit. Each
 * item starts with a prefix byte: the tag in bits 4–7, the type in bits 2–3 and a size code in
 * bits 0–1. Codes 1, 2 and 3 mean one, two and four data bytes, and the data follows least
 * significant byte first. The named methods only choose a type and a tag, then hand off to
 * emptyItem, item or signedItem, each of which returns the builder so that calls chain.
 */
#include "support/HidDescriptorBuilder.h"

#include <limits>

namespace orvelo {
namespace {

// Item types as they sit in bits 2–3 of the prefix byte.
constexpr std::uint8_t kMain = 0;
constexpr std::uint8_t kGlobal = 1;
constexpr std::uint8_t kLocal = 2;

}  // namespace

// Size code 0 writes the prefix byte alone; push() (global, tag 10) writes 0xA4.
HidDescriptorBuilder& HidDescriptorBuilder::emptyItem(std::uint8_t type, std::uint8_t tag) {
  bytes_.push_back(static_cast<std::uint8_t>((tag << 4) | (type << 2)));
  return *this;
}

HidDescriptorBuilder& HidDescriptorBuilder::item(std::uint8_t type, std::uint8_t tag, std::uint32_t data) {
  // Unsigned sizing: 255 takes one byte, 256 takes two and 65536 takes four; reportSize(16) writes
  // 0x75 0x10.
  const std::size_t size = data <= 0xFF ? 1 : (data <= 0xFFFF ? 2 : 4);
  // Four data bytes are coded as 3 because the two-bit field cannot hold 4.
  const std::uint8_t code = size == 4 ? 3 : static_cast<std::uint8_t>(size);
  bytes_.push_back(static_cast<std::uint8_t>((tag << 4) | (type << 2) | code));
  for (std::size_t i = 0; i < size; ++i) bytes_.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
  return *this;
}

// Picks the smallest signed width, so that a parser that sign-extends the field reads `value`
// back. logicalMinimum(-1) writes 0x15 0xFF, and logicalMaximum(4095) writes 0x26 0xFF 0x0F. By
// contrast, item() would write 128 as the single byte 0x80, which sign-extends to -128.
HidDescriptorBuilder& HidDescriptorBuilder::signedItem(std::uint8_t type, std::uint8_t tag, std::int64_t value) {
  std::size_t size = 4;
  if (value >= std::numeric_limits<std::int8_t>::min() && value <= std::numeric_limits<std::int8_t>::max()) {
    size = 1;
  } else if (value >= std::numeric_limits<std::int16_t>::min() && value <= std::numeric_limits<std::int16_t>::max()) {
    size = 2;
  }
  // Values above the signed 32-bit range (up to 0xFFFFFFFF) are written as four unsigned bytes.
  const auto data = static_cast<std::uint32_t>(value);
  const std::uint8_t code = size == 4 ? 3 : static_cast<std::uint8_t>(size);
  bytes_.push_back(static_cast<std::uint8_t>((tag << 4) | (type << 2) | code));
  for (std::size_t i = 0; i < size; ++i) bytes_.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
  return *this;
}

HidDescriptorBuilder& HidDescriptorBuilder::usagePage(std::uint32_t page) { return item(kGlobal, 0, page); }
HidDescriptorBuilder& HidDescriptorBuilder::logicalMinimum(std::int64_t value) { return signedItem(kGlobal, 1, value); }
HidDescriptorBuilder& HidDescriptorBuilder::logicalMaximum(std::int64_t value) { return signedItem(kGlobal, 2, value); }
HidDescriptorBuilder& HidDescriptorBuilder::logical(std::int64_t minimum, std::int64_t maximum) {
  return logicalMinimum(minimum).logicalMaximum(maximum);
}
HidDescriptorBuilder& HidDescriptorBuilder::physical(std::int64_t minimum, std::int64_t maximum) {
  return signedItem(kGlobal, 3, minimum).signedItem(kGlobal, 4, maximum);
}
HidDescriptorBuilder& HidDescriptorBuilder::unitExponent(std::int64_t exponent) { return signedItem(kGlobal, 5, exponent); }
HidDescriptorBuilder& HidDescriptorBuilder::unit(std::uint32_t unit) { return item(kGlobal, 6, unit); }
HidDescriptorBuilder& HidDescriptorBuilder::reportSize(std::uint32_t bits) { return item(kGlobal, 7, bits); }
HidDescriptorBuilder& HidDescriptorBuilder::reportId(std::uint32_t id) { return item(kGlobal, 8, id); }
HidDescriptorBuilder& HidDescriptorBuilder::reportCount(std::uint32_t count) { return item(kGlobal, 9, count); }
HidDescriptorBuilder& HidDescriptorBuilder::push() { return emptyItem(kGlobal, 10); }
HidDescriptorBuilder& HidDescriptorBuilder::pop() { return emptyItem(kGlobal, 11); }

HidDescriptorBuilder& HidDescriptorBuilder::usage(std::uint32_t id) { return item(kLocal, 0, id); }
HidDescriptorBuilder& HidDescriptorBuilder::usage(std::uint32_t page, std::uint32_t id) {
  // Extended usage: the page goes in the high 16 bits and the id, masked to 16 bits, in the low
  // ones. It always takes four bytes behind prefix 0x0B, so usage(0xFF00, 1) writes 0x0B 0x01 0x00
  // 0x00 0xFF.
  const std::uint32_t data = (page << 16) | (id & 0xFFFF);
  bytes_.push_back(static_cast<std::uint8_t>((0 << 4) | (kLocal << 2) | 3));
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
  return *this;
}
HidDescriptorBuilder& HidDescriptorBuilder::usageMinimum(std::uint32_t id) { return item(kLocal, 1, id); }
HidDescriptorBuilder& HidDescriptorBuilder::usageMaximum(std::uint32_t id) { return item(kLocal, 2, id); }

HidDescriptorBuilder& HidDescriptorBuilder::collection(std::uint8_t type) {
  item(kMain, 10, type);
  // Taken after the item is written, so the identity is the offset just past the Collection item;
  // only the most recent collection's offset is kept.
  lastCollection_ = static_cast<std::int64_t>(bytes_.size());
  return *this;
}
HidDescriptorBuilder& HidDescriptorBuilder::endCollection() { return emptyItem(kMain, 12); }
HidDescriptorBuilder& HidDescriptorBuilder::input(std::uint32_t flags) { return item(kMain, 8, flags); }
HidDescriptorBuilder& HidDescriptorBuilder::output(std::uint32_t flags) { return item(kMain, 9, flags); }
HidDescriptorBuilder& HidDescriptorBuilder::feature(std::uint32_t flags) { return item(kMain, 11, flags); }

HidDescriptorBuilder& HidDescriptorBuilder::bits(std::uint32_t size, std::uint32_t count) {
  return reportSize(size).reportCount(count);
}
// Report Size and Report Count are global items and stay set after this, so the next field must
// restate them.
HidDescriptorBuilder& HidDescriptorBuilder::padding(std::uint32_t bitCount) {
  return reportSize(bitCount).reportCount(1).input(hid::kConstant);
}

HidDescriptorBuilder& HidDescriptorBuilder::raw(std::initializer_list<std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}
HidDescriptorBuilder& HidDescriptorBuilder::append(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Sets or clears one bit at a time, which keeps neighbouring bits intact. For example, put(8, 16,
// 0x1234) leaves 0x34 in byte 1 and 0x12 in byte 2, and put(0, 8, -1) writes 0xFF. Width is capped
// at 64.
HidReportWriter& HidReportWriter::put(std::int64_t bitOffset, std::int64_t width, std::int64_t value) {
  const auto bitsValue = static_cast<std::uint64_t>(value);
  for (std::int64_t i = 0; i < width && i < 64; ++i) {
    const auto bit = static_cast<std::size_t>(bitOffset + i);
    const auto byte = bit / 8;
    // Bit positions only grow, so once one falls past the payload's end, every later one does too.
    if (byte >= payload_.size()) break;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    if ((bitsValue >> i) & 1u) {
      payload_[byte] |= mask;
    } else {
      payload_[byte] &= static_cast<std::uint8_t>(~mask);
    }
  }
  return *this;
}

std::vector<std::uint8_t> HidReportWriter::bytes(std::optional<std::uint8_t> reportId) const {
  std::vector<std::uint8_t> out;
  out.reserve(payload_.size() + 1);
  if (reportId) out.push_back(*reportId);
  out.insert(out.end(), payload_.begin(), payload_.end());
  return out;
}

}  // namespace orvelo
