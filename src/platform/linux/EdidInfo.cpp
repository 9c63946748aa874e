/*
 * Parses the 128-byte base block of an EDID and derives stable display identifiers from it. parse
 * checks the header, the checksum and the manufacturer letters, each failure an EdidError naming
 * an offset and a value. It then reads the numbers and the name and serial texts. displayUuid
 * hashes those fields, optionally with a connector name, into a UUID under a fixed namespace.
 */
#include "platform/linux/EdidInfo.h"

#include <array>

#include "foundation/Crypto.h"

namespace orvelo {

namespace {

constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// The manufacturer ID is read big-endian; the product code and serial number are read
// little-endian.
constexpr std::size_t kManufacturerOffset = 8;
constexpr std::size_t kProductOffset = 10;
constexpr std::size_t kSerialOffset = 12;
// Four 18-byte descriptors; a display descriptor starts with three zero bytes and its tag.
constexpr std::array<std::size_t, 4> kDescriptorOffsets{54, 72, 90, 108};
// The text skips the three zero bytes, the tag and one more byte, filling the remaining 13 of the
// 18.
constexpr std::size_t kDescriptorTextOffset = 5;
constexpr std::size_t kDescriptorTextLength = 13;
constexpr std::uint8_t kTagSerialText = 0xFF;
constexpr std::uint8_t kTagName = 0xFC;

// Namespace of the display identifiers this driver derives (fixed, so identifiers stay stable).
constexpr Uuid::Bytes kDisplayNamespace{0x6B, 0x1D, 0x52, 0x0E, 0x93, 0x4A, 0x4C, 0x37,
                                        0xA1, 0x58, 0x2F, 0xC4, 0x7E, 0x0B, 0xD9, 0x61};

// Text up to the 0x0A terminator, trailing spaces removed; none when a byte is not printable.
std::optional<std::string> descriptorText(std::span<const std::uint8_t> field) {
  std::string text;
  for (const std::uint8_t byte : field) {
    // Bytes after the terminator are ignored, printable or not.
    if (byte == 0x0A) break;
    // One control or non-ASCII byte before the terminator rejects the whole field.
    if (byte < 0x20 || byte > 0x7E) return std::nullopt;
    text.push_back(static_cast<char>(byte));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // A field of only spaces, or starting with the terminator, gives none.
  if (text.empty()) return std::nullopt;
  return text;
}

// Manufacturer, product code, serial number and serial text, then the connector when given.
Uuid edidDisplayUuid(const EdidInfo& info, std::optional<std::string_view> connector) {
  // Hashed in order: the namespace, eight big-endian number bytes, the serial text, then a zero
  // byte and the connector.
  Sha256 hash;
  hash.update(std::span<const std::uint8_t>(kDisplayNamespace));
  const std::array<std::uint8_t, 8> numbers{
      static_cast<std::uint8_t>(info.manufacturerID >> 8), static_cast<std::uint8_t>(info.manufacturerID),
      static_cast<std::uint8_t>(info.productCode >> 8),    static_cast<std::uint8_t>(info.productCode),
      static_cast<std::uint8_t>(info.serialNumber >> 24),  static_cast<std::uint8_t>(info.serialNumber >> 16),
      static_cast<std::uint8_t>(info.serialNumber >> 8),   static_cast<std::uint8_t>(info.serialNumber)};
  hash.update(std::span<const std::uint8_t>(numbers));
  if (info.serialText) hash.update(*info.serialText);
  if (connector) {
    // A zero byte cannot occur in the printable serial text, so the connector cannot pose as
    // part of it.
    const std::array<std::uint8_t, 1> separator{0};
    hash.update(std::span<const std::uint8_t>(separator));
    hash.update(*connector);
  }
  const Sha256Digest digest = hash.finish();
  Uuid::Bytes bytes{};
  // Only the first 16 digest bytes are used.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = digest[i];
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);  // version 8
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
  return Uuid(bytes);
}

}  // namespace

std::string EdidError::describe() const {
  switch (kind) {
    case Kind::tooShort:
      // For tooShort, value carries the byte count.
      return "EDID of " + std::to_string(value) + " bytes is shorter than the 128-byte base block";
    case Kind::badHeader:
      return "EDID header byte at offset " + std::to_string(offset) + " is " + std::to_string(value) +
             ", not the fixed header";
    case Kind::badChecksum:
      return "EDID base block sums to " + std::to_string(value) + " (offset " + std::to_string(offset) +
             " holds the checksum), not 0";
    case Kind::badManufacturerLetter:
      return "EDID manufacturer letter at offset " + std::to_string(offset) + " has code " + std::to_string(value) +
             ", outside 1…26";
  }
  return "EDID error";
}

Expected<EdidInfo, EdidError> EdidInfo::parse(std::span<const std::uint8_t> bytes) {
  using Kind = EdidError::Kind;
  // Only the base block is read; extension blocks after it are ignored.
  if (bytes.size() < kBlockSize) {
    return Unexpected(EdidError{Kind::tooShort, bytes.size(), static_cast<std::uint32_t>(bytes.size())});
  }
  const auto block = bytes.first(kBlockSize);
  for (std::size_t i = 0; i < kHeader.size(); ++i) {
    if (block[i] != kHeader[i]) return Unexpected(EdidError{Kind::badHeader, i, block[i]});
  }
  // All bytes, checksum included, must sum to a multiple of 256; a sum of 32,770 leaves 2 and is
  // rejected with value 2.
  unsigned sum = 0;
  for (const std::uint8_t byte : block) sum += byte;
  if (sum % 256 != 0) return Unexpected(EdidError{Kind::badChecksum, kBlockSize - 1, sum % 256});

  EdidInfo info;
  // Three 5-bit letters sit in bits 14–10, 9–5 and 4–0; 0x0443 gives codes 1, 2, 3, read as "ABC".
  info.manufacturerID =
      static_cast<std::uint16_t>((block[kManufacturerOffset] << 8) | block[kManufacturerOffset + 1]);
  for (int letter = 0; letter < 3; ++letter) {
    const unsigned code = (info.manufacturerID >> (10 - 5 * letter)) & 0x1F;
    // The first letter sits in byte 8, the third in byte 9; the second straddles both.
    const std::size_t offset = kManufacturerOffset + (letter == 2 ? 1 : 0);
    if (code < 1 || code > 26) return Unexpected(EdidError{Kind::badManufacturerLetter, offset, code});
    info.manufacturer.push_back(static_cast<char>('A' + code - 1));
  }
  info.productCode = static_cast<std::uint16_t>(block[kProductOffset] | (block[kProductOffset + 1] << 8));
  info.serialNumber = static_cast<std::uint32_t>(block[kSerialOffset]) |
                      (static_cast<std::uint32_t>(block[kSerialOffset + 1]) << 8) |
                      (static_cast<std::uint32_t>(block[kSerialOffset + 2]) << 16) |
                      (static_cast<std::uint32_t>(block[kSerialOffset + 3]) << 24);
  // The first readable descriptor of each tag wins. An unreadable one leaves the field none, so a
  // later descriptor with the same tag can still fill it.
  for (const std::size_t offset : kDescriptorOffsets) {
    const auto descriptor = block.subspan(offset, 18);
    if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;  // a timing
    const auto text = descriptorText(descriptor.subspan(kDescriptorTextOffset, kDescriptorTextLength));
    if (descriptor[3] == kTagName && !info.name) info.name = text;
    if (descriptor[3] == kTagSerialText && !info.serialText) info.serialText = text;
  }
  return info;
}

Uuid EdidInfo::displayUuid() const { return edidDisplayUuid(*this, std::nullopt); }

// The connector separates displays whose EDID fields are identical.
Uuid EdidInfo::displayUuid(std::string_view connector) const { return edidDisplayUuid(*this, connector); }

}  // namespace orvelo
