// Encoded forms of the routing records: what is written, what reads back, what is refused.
#include <gtest/gtest.h>

#include "foundation/JsonCoding.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTargetSelection.h"
#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using json::Json;
using testing::displayIdentity;

// The parse result is dereferenced without a check, so only text known to be valid JSON is passed
// here.
Json parsed(std::string_view text) { return *json::parse(text); }

TEST(DisplayIdentityJson, IsABareStringAndRefusesMalformedText) {
  const auto u = displayIdentity(7);
  // An identity encodes as its bare UUID string, not as an object.
  EXPECT_EQ(Json(u), Json(u.uuidString()));
  // Whitespace around the UUID is accepted when decoding.
  EXPECT_EQ(json::decode<DisplayIdentity>(Json(" " + u.uuidString() + "\n")), u);
  EXPECT_EQ(json::decode<DisplayIdentity>(Json("not-a-uuid")).error().message, "Malformed DisplayIdentity UUID: not-a-uuid");
  // A JSON value that is not a string is refused.
  EXPECT_FALSE(json::decode<DisplayIdentity>(Json(42)));
}

TEST(DisplayTargetSelectionJson, IdentityIsOptionalAndTheIndexRequired) {
  const auto u = displayIdentity(1);
  // The dump orders compatibilityIndex before identity.
  EXPECT_EQ(json::dump(Json(DisplayTargetSelection{u, 3})),
            R"({"compatibilityIndex":3,"identity":")" + u.uuidString() + R"("})");
  // An absent identity is left out of the output, and a negative index is written as it is.
  EXPECT_EQ(json::dump(Json(DisplayTargetSelection{std::nullopt, -1})), R"({"compatibilityIndex":-1})");

  EXPECT_EQ(json::decode<DisplayTargetSelection>(parsed(R"({"compatibilityIndex": 2})")),
            (DisplayTargetSelection{std::nullopt, 2}));
  // An explicit null identity reads the same as a missing one.
  EXPECT_EQ(json::decode<DisplayTargetSelection>(parsed(R"({"compatibilityIndex": 0, "identity": null})")),
            (DisplayTargetSelection{std::nullopt, 0}));
  const auto missingIndex = json::decode<DisplayTargetSelection>(Json{{"identity", u.uuidString()}});
  ASSERT_FALSE(missingIndex);
  // The error path names the required field that is missing.
  EXPECT_EQ(missingIndex.error().path, "compatibilityIndex");
  const auto badIdentity = json::decode<DisplayTargetSelection>(parsed(R"({"identity": "x", "compatibilityIndex": 0})"));
  ASSERT_FALSE(badIdentity);
  // A nested failure's text puts the field path in front of the identity's own message.
  EXPECT_EQ(badIdentity.error().text(), "identity: Malformed DisplayIdentity UUID: x");
}

}  // namespace
}  // namespace orvelo
