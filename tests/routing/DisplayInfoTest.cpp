/*
 * Exercises display identity and description values. DisplayIdentity is parsed from UUID text,
 * compared, hashed and ordered; DisplayModelKey checks a packed three-letter manufacturer code and
 * a 16-bit product. DisplayInfo normalises rotation, fills defaults and computes an aspect ratio.
 * Its declared maximum contacts come from the bundled DisplayModelCatalog, found through a key
 * read from an EDID ID or, without one, through the system name.
 */
#include "routing/DisplayInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayModelKey.h"

namespace orvelo {
namespace {

// fromString ignores letter case and surrounding white space, Unicode spaces and separators
// included, and uuidString prints upper case; a missing digit or a space in place of a hyphen
// gives nothing.
TEST(DisplayIdentity, EquivalentSpellingsGiveOneIdentity) {
  const auto canonical = DisplayIdentity::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ASSERT_TRUE(canonical);
  EXPECT_EQ(canonical->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  for (const char* spelling : {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "  e621e1f8-c36c-495a-93fc-0c247a3e6e5f \n",
                               "\t\u00A0E621E1F8-C36C-495A-93FC-0C247A3E6E5F\u2029"}) {
    const auto identity = DisplayIdentity::fromString(spelling);
    ASSERT_TRUE(identity) << spelling;
    EXPECT_EQ(*identity, *canonical);
    EXPECT_EQ(std::hash<DisplayIdentity>{}(*identity), std::hash<DisplayIdentity>{}(*canonical));
  }
  EXPECT_EQ(DisplayIdentity(*Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")), *canonical);
  for (const char* bad : {"", "   ", "not a uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8 C36C-495A-93FC-0C247A3E6E5F"}) {
    EXPECT_FALSE(DisplayIdentity::fromString(bad)) << bad;
  }
}

TEST(DisplayIdentity, OrdersAsItsText) {
  // Digits sort before letters, and a difference late in the text still counts.
  const char* const texts[] = {
      "00000000-0000-4000-8000-000000000000", "90000000-0000-4000-8000-000000000000",
      "A0000000-0000-4000-8000-000000000000", "F0000000-0000-4000-8000-000000000000",
      "F0000000-0000-4000-8000-00000000000A", "F0000000-0000-4000-8000-000000000010",
  };
  // Every pair is compared in both orders, each text with itself included, so < must match string
  // order and == must match string equality over all 36 pairs.
  for (const char* a : texts) {
    for (const char* b : texts) {
      const auto left = *DisplayIdentity::fromString(a);
      const auto right = *DisplayIdentity::fromString(b);
      EXPECT_EQ(left < right, std::string(a) < std::string(b)) << a << " " << b;
      EXPECT_EQ(left == right, std::string(a) == std::string(b)) << a << " " << b;
    }
  }
}

// The manufacturer value packs three 5-bit letters, each 1 to 26, with bit 15 clear, and the
// product must fit in 16 bits. A letter of 0, 27 or 31, a set bit 15, or anything above 16 bits is
// refused.
TEST(DisplayModelKey, AcceptsOnlyThreeLettersAndSixteenBitProducts) {
  const struct {
    std::uint32_t manufacturer, product;
    bool valid;
  } cases[] = {
      {0x0443, 0x1234, true},   // A, B, C
      {0x6B5A, 0, true},        // Z, Z, Z with product 0: a key, though no usable model
      {0x0443, 0xFFFF, true},
      {0x0443, 0x10000, false},
      {0, 1, false},
      {0x8000 | 0x0443, 1, false},  // bit 15 set
      {0x0043, 1, false},           // first letter 0
      {0x0403, 1, false},           // second letter 0
      {0x0440, 1, false},           // third letter 0
      {0x6C00 | 0x0021, 1, false},  // first letter 27
      {0x0443 | (31 << 5), 1, false},
      {0x10443, 1, false},
  };
  for (const auto& c : cases) {
    const auto key = DisplayModelKey::make(c.manufacturer, c.product);
    EXPECT_EQ(key.has_value(), c.valid) << std::hex << c.manufacturer << "/" << c.product;
    if (key) {
      // A valid key keeps both values as given, narrowed to 16 bits.
      EXPECT_EQ(*key, (DisplayModelKey{std::uint16_t(c.manufacturer), std::uint16_t(c.product)}));
    }
  }
}

// Rotation is reduced into 0 to 359, so -90 gives 270 and 900 gives 180. A value that is not a
// multiple of 90, such as 45 or -1, is dropped rather than rounded.
TEST(DisplayInfo, InitialiserNormalisesRotationAndFillsDefaults) {
  const struct {
    std::optional<std::int64_t> given, stored;
  } rotations[] = {{0, 0}, {90, 90}, {-90, 270}, {450, 90}, {-360, 0}, {45, std::nullopt},
                   {std::nullopt, std::nullopt}, {720 + 180, 180}, {-1, std::nullopt}};
  for (const auto& r : rotations) {
    EXPECT_EQ(DisplayInfo(Rect(0, 0, 10, 10), std::nullopt, "X", 1, false, r.given).rotationDegrees, r.stored);
  }
  const auto u = DisplayIdentity::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  DisplayInfo info(Rect(0, 0, 10, 10), u, "Studio");
  EXPECT_EQ(info.reportedIdentity, u);
  EXPECT_EQ(info.systemName, "Studio");
  info.identity.reset();  // withdrawn by continuity resolution; the reported identity stays
  EXPECT_EQ(info.reportedIdentity, u);
  // When the eighth argument is given it becomes systemName instead of the name passed third.
  EXPECT_EQ(DisplayInfo(Rect(), std::nullopt, "Shown", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        "System").systemName,
            "System");
}

// The longer side is divided by the shorter, and a zero width gives nothing.
TEST(DisplayInfo, AspectRatioIgnoresOrientation) {
  EXPECT_DOUBLE_EQ(*DisplayInfo(Rect(0, 0, 1920, 1080), std::nullopt, "").aspectRatio(), 1920.0 / 1080);
  EXPECT_DOUBLE_EQ(*DisplayInfo(Rect(0, 0, 1080, 1920), std::nullopt, "").aspectRatio(), 1920.0 / 1080);
  EXPECT_FALSE(DisplayInfo(Rect(0, 0, 0, 1080), std::nullopt, "").aspectRatio());
}

// Reads the shipped display-model list, whose example touchscreen documents 10 contacts.
TEST(DisplayInfo, DeclaredMaximumContactsComesFromTheBuiltInCatalog) {
  // Every lookup below reads this catalog, so a failed load stops the test here.
  ASSERT_TRUE(DisplayModelCatalog::bundled().has_value());
  const auto withModel = [](const char* edidID, std::string systemName) {
    return DisplayInfo(Rect{0, 0, 1920, 1080}, std::nullopt, systemName, 7, false, 0,
                       edidID ? DisplayModelCatalog::keyForEdidID(edidID) : std::nullopt);
  };
  EXPECT_EQ(withModel("ZZZ0001", "Generic Monitor").manufacturerDeclaredMaximumContacts(), 10);
  // With no EDID ID the model is found through the system name; ZZZ0002 and an unknown name find
  // nothing.
  EXPECT_EQ(withModel(nullptr, "example displays  touch monitor 24").manufacturerDeclaredMaximumContacts(), 10);
  EXPECT_EQ(withModel("ZZZ0002", "Generic Monitor").manufacturerDeclaredMaximumContacts(), std::nullopt);
  EXPECT_EQ(withModel(nullptr, "Generic Monitor").manufacturerDeclaredMaximumContacts(), std::nullopt);
}

}  // namespace
}  // namespace orvelo
