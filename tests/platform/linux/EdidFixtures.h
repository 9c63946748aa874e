#pragma once
// EDID base blocks built in the test: the fixed header, a manufacturer from three letters, product
// code and serial number, optional name and serial-text descriptors, and a correct checksum (unless
// the test breaks it afterwards).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelo::testing {

struct EdidSpec {
  std::string manufacturer = "ORV";
  std::uint16_t product = 0x1A2B;
  std::uint32_t serial = 0x01020304;
  std::optional<std::string> name = "Orvelo Panel";
  std::optional<std::string> serialText{};
};

inline void fixEdidChecksum(std::vector<std::uint8_t>& edid) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < 127; ++i) sum += edid[i];
  edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
}

inline std::vector<std::uint8_t> makeEdid(const EdidSpec& spec = {}) {
  std::vector<std::uint8_t> edid(128, 0);
  const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), edid.begin());
  const auto letter = [&](std::size_t i) { return static_cast<unsigned>(spec.manufacturer[i] - 'A' + 1) & 0x1F; };
  const unsigned id = (letter(0) << 10) | (letter(1) << 5) | letter(2);
  edid[8] = static_cast<std::uint8_t>(id >> 8);
  edid[9] = static_cast<std::uint8_t>(id);
  edid[10] = static_cast<std::uint8_t>(spec.product);
  edid[11] = static_cast<std::uint8_t>(spec.product >> 8);
  for (int i = 0; i < 4; ++i) edid[12 + i] = static_cast<std::uint8_t>(spec.serial >> (8 * i));
  edid[18] = 1;  // EDID 1.4
  edid[19] = 4;
  // The first descriptor is a detailed timing (non-zero pixel clock); text descriptors follow.
  edid[54] = 0x01;
  edid[55] = 0x1D;
  std::size_t next = 72;
  const auto text = [&](std::uint8_t tag, const std::string& value) {
    edid[next + 3] = tag;
    std::string field = value.substr(0, 13);
    if (field.size() < 13) field.push_back('\n');
    field.resize(13, ' ');
    std::copy(field.begin(), field.end(), edid.begin() + static_cast<std::ptrdiff_t>(next + 5));
    next += 18;
  };
  if (spec.name) text(0xFC, *spec.name);
  if (spec.serialText) text(0xFF, *spec.serialText);
  fixEdidChecksum(edid);
  return edid;
}

}  // namespace orvelo::testing
