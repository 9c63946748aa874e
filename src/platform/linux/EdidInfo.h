#pragma once
// The identity a display announces in the base block of its EDID (the first 128 bytes of the
// data a monitor sends over its display cable): manufacturer, product code, serial number, and
// the optional name and serial-number text descriptors. Extension blocks are not read.
//
// The bytes come from the monitor through the window system, so they are untrusted: parse
// rejects a block that is short, lacks the fixed header, fails its checksum or names a
// manufacturer letter outside A…Z, with an error naming the offset and value at fault. A text
// descriptor with bytes outside printable ASCII is left out rather than failing the block (some
// monitors pad with odd bytes). Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct EdidError {
  enum class Kind {
    tooShort,            // value: the input's length
    badHeader,           // value: the byte found where the fixed header has another
    badChecksum,         // value: the sum of the 128 bytes modulo 256 (must be 0)
    badManufacturerLetter,  // value: the letter's 5-bit code (must be 1…26)
  };
  Kind kind = Kind::tooShort;
  std::size_t offset = 0;
  std::uint32_t value = 0;

  std::string describe() const;
  friend bool operator==(const EdidError&, const EdidError&) = default;
};

struct EdidInfo {
  static constexpr std::size_t kBlockSize = 128;

  // Bytes 8–9 as sent (big-endian): three 5-bit letters, 'A' = 1. The display services' vendor
  // number.
  std::uint16_t manufacturerID = 0;
  // The three letters ("DEL").
  std::string manufacturer;
  // Bytes 10–11, little-endian.
  std::uint16_t productCode = 0;
  // Bytes 12–15, little-endian; 0 when the monitor does not number itself.
  std::uint32_t serialNumber = 0;
  // Display name (descriptor tag 0xFC) and serial text (tag 0xFF), trailing padding removed.
  std::optional<std::string> name;
  std::optional<std::string> serialText;

  static Expected<EdidInfo, EdidError> parse(std::span<const std::uint8_t> bytes);

  // A name-based identifier (version 8, from SHA-256) of manufacturer, product code, serial
  // number and serial text: the same monitor gets the same identifier on every connector and
  // after every restart; two monitors of one model differ when they carry serials.
  Uuid displayUuid() const;
  // The same identifier with the connector's name ("HDMI-1") mixed in, for telling apart two
  // monitors that announce one identity (one model without serial numbers): it follows the port,
  // whose name stays the same across restarts.
  Uuid displayUuid(std::string_view connector) const;

  friend bool operator==(const EdidInfo&, const EdidInfo&) = default;
};

}  // namespace orvelo
