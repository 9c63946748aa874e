/*
 * Builds EDID base blocks with makeEdid and checks what EdidInfo::parse makes of them. Well-formed
 * blocks read back manufacturer, product, serial and text descriptors. Damaged blocks yield an
 * EdidError whose kind, offset and value name the fault. A descriptor with unprintable text is
 * dropped, and displayUuid separates identities and connectors.
 */
#include "platform/linux/EdidInfo.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/linux/EdidFixtures.h"

namespace orvelo {
namespace {

using testing::EdidSpec;
using testing::makeEdid;
using Kind = EdidError::Kind;

TEST(EdidInfo, ReadsIdentityAndTextDescriptorsOfABaseBlock) {
  auto bytes = makeEdid({.manufacturer = "ORV", .product = 0x1A2B, .serial = 0x01020304, .name = "Orvelo Panel",
                         .serialText = "SN-0042"});
  // parse still succeeds on 256 bytes and reads only the first 128.
  bytes.resize(256, 0);  // an extension block follows; only the base block is read
  const auto edid = EdidInfo::parse(bytes);
  ASSERT_TRUE(edid.has_value()) << edid.error().describe();
  EXPECT_EQ(edid->manufacturer, "ORV");
  // 'O' = 15, 'R' = 18, 'V' = 22 in 5-bit letters, big-endian.
  EXPECT_EQ(edid->manufacturerID, (15u << 10) | (18u << 5) | 22u);
  EXPECT_EQ(edid->productCode, 0x1A2B);
  EXPECT_EQ(edid->serialNumber, 0x01020304u);
  EXPECT_EQ(edid->name, "Orvelo Panel");
  EXPECT_EQ(edid->serialText, "SN-0042");

  // With the name unset and serialText left empty, no text descriptor is written, so both fields
  // read back as nullopt.
  const auto bare = EdidInfo::parse(makeEdid({.name = std::nullopt}));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->name, std::nullopt);
  EXPECT_EQ(bare->serialText, std::nullopt);
}

TEST(EdidInfo, RejectsBadBlocksNamingOffsetAndValue) {
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    EdidError expected;
  };
  // The last field of each expected error is the value that describe() must print.
  const std::vector<Case> cases{
      {"short input", [](auto& b) { b.resize(127); }, {Kind::tooShort, 127, 127}},
      {"empty input", [](auto& b) { b.clear(); }, {Kind::tooShort, 0, 0}},
      {"bad header", [](auto& b) { b[3] = 0x7F; testing::fixEdidChecksum(b); }, {Kind::badHeader, 3, 0x7F}},
      {"bad checksum", [](auto& b) { b[127] = static_cast<std::uint8_t>(b[127] + 1); }, {Kind::badChecksum, 127, 1}},
      {"first letter 0",
       [](auto& b) { b[8] &= 0x83; testing::fixEdidChecksum(b); },
       {Kind::badManufacturerLetter, 8, 0}},
      {"third letter 27",
       [](auto& b) { b[9] = static_cast<std::uint8_t>((b[9] & 0xE0) | 27); testing::fixEdidChecksum(b); },
       {Kind::badManufacturerLetter, 9, 27}},
  };
  for (const auto& c : cases) {
    auto bytes = makeEdid();
    c.damage(bytes);
    const auto edid = EdidInfo::parse(bytes);
    ASSERT_FALSE(edid.has_value()) << c.what;
    EXPECT_EQ(edid.error(), c.expected) << c.what << ": " << edid.error().describe();
    EXPECT_NE(edid.error().describe().find(std::to_string(c.expected.value)), std::string::npos) << c.what;
  }
}

TEST(EdidInfo, LeavesOutADescriptorWithUnprintableText) {
  auto bytes = makeEdid({.name = "Panel"});
  // The first text descriptor starts at 72 and its text at 72 + 5, so this byte is the name's
  // second character; the checksum is fixed again so that the text is the only fault.
  bytes[72 + 6] = 0x07;  // a control byte inside the name
  testing::fixEdidChecksum(bytes);
  const auto edid = EdidInfo::parse(bytes);
  ASSERT_TRUE(edid.has_value());
  EXPECT_EQ(edid->name, std::nullopt);
  EXPECT_EQ(edid->manufacturer, "ORV");
}

TEST(EdidInfo, DisplayUuidIsStablePerMonitorAndDiffersBySerial) {
  const auto uuidOf = [](const EdidSpec& spec) { return EdidInfo::parse(makeEdid(spec))->displayUuid(); };
  const Uuid first = uuidOf({});
  // The name is not part of the identity, while the serial, the serial text, the product and the
  // manufacturer each change the identifier.
  EXPECT_EQ(first, uuidOf({.name = "Renamed"}));  // the name is not identity
  EXPECT_NE(first, uuidOf({.serial = 0x01020305}));
  EXPECT_NE(first, uuidOf({.serial = 0, .serialText = "A"}));
  EXPECT_NE(uuidOf({.serial = 0, .serialText = "A"}), uuidOf({.serial = 0, .serialText = "B"}));
  EXPECT_NE(first, uuidOf({.product = 0x1A2C}));
  EXPECT_NE(first, uuidOf({.manufacturer = "ORW"}));
  // Twins told apart by their connector: one identifier per port, none equal to the plain one.
  const auto twin = *EdidInfo::parse(makeEdid({}));
  EXPECT_EQ(twin.displayUuid("HDMI-1"), twin.displayUuid("HDMI-1"));
  EXPECT_NE(twin.displayUuid("HDMI-1"), twin.displayUuid("HDMI-2"));
  EXPECT_NE(twin.displayUuid("HDMI-1"), first);
  EXPECT_EQ(first.bytes()[6] >> 4, 8);        // version 8: name-based, SHA-256
  EXPECT_EQ(first.bytes()[8] & 0xC0, 0x80);   // RFC variant
}

}  // namespace
}  // namespace orvelo
