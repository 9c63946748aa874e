/*
 * Checks that each DescriptorConflict case, listed by allCases in declaration order, turns into
 * its own name through toString and JSON, that a known name decodes back to its case, and that an
 * unknown name decodes to nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection/TouchAttachmentRecovery.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using Conflict = TouchAttachmentRecovery::DescriptorConflict;

TEST(DescriptorConflict, EncodesAsItsCaseName) {
  std::vector<std::string> texts;
  for (const auto conflict : allCases<Conflict>()) texts.emplace_back(toString(conflict));
  EXPECT_EQ(texts, (std::vector<std::string>{"activeContacts", "unreadableReport", "invalidHybridFrame",
                                             "missingHybridContinuation", "hybridTransportFailure"}));
  EXPECT_EQ(json::Json(Conflict::unreadableReport).dump(), R"("unreadableReport")");
  EXPECT_EQ(json::decode<Conflict>(json::Json("activeContacts")), Conflict::activeContacts);
  // An unknown name gives an empty result rather than a default case.
  EXPECT_FALSE(json::decode<Conflict>(json::Json("other")));
}

}  // namespace
}  // namespace orvelo
