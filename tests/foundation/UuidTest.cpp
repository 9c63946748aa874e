#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace orvelo {
namespace {

TEST(Uuid, RandomIsVersion4UpperCaseAndDistinct) {
  // Random ones, and the process's cheap unique ones, drawn in turn so neither repeats the other.
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 2000; ++i) {  // crosses several refills of the per-thread pool, and a counter byte
    for (const Uuid id : {Uuid::random(), Uuid::processUnique()}) {
      EXPECT_EQ(id.bytes()[6] >> 4, 4);
      EXPECT_EQ(id.bytes()[8] & 0xC0, 0x80);
      EXPECT_TRUE(seen.insert(id).second) << id.toString();
    }
  }
  const std::string text = Uuid::random().toString();
  ASSERT_EQ(text.size(), 36u);
  for (char c : text) EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
}

TEST(Uuid, ParseRoundTripsAndRejectsMalformedText) {
  const auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(Uuid::parse(parsed->toString()), parsed);

  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", " 621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  }
}

TEST(Uuid, NilIsAllZero) {
  EXPECT_TRUE(Uuid().isNil());
  EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
  EXPECT_FALSE(Uuid::random().isNil());
}

}  // namespace
}  // namespace orvelo
