/*
 * Checks diagnosticJson's rendering: objects come out with sorted keys, two-space indentation, no
 * final line feed and an unescaped solidus. A number with no JSON form makes render return an
 * error that carries the path of the offending value.
 */
#include "diagnostics/DiagnosticJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(DiagnosticJson, WritesSortedPrettyTextWithoutAFinalLineFeed) {
  // Written zeta first, so only sorted() can explain alpha coming first in the output.
  json::OrderedJson embedded = json::OrderedJson::object();
  embedded["zeta"] = 1;
  embedded["alpha"] = "a/b";
  json::Json document = json::Json::object();
  document["record"] = diagnosticJson::sorted(embedded);
  document["count"] = 2.5;

  const auto bytes = diagnosticJson::render(document);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(text(*bytes),
            "{\n"
            "  \"count\": 2.5,\n"
            "  \"record\": {\n"
            "    \"alpha\": \"a/b\",\n"
            "    \"zeta\": 1\n"
            "  }\n"
            "}");
}

TEST(DiagnosticJson, RefusesANumberWithoutAJsonFormNamingItsPath) {
  struct Case {
    double value;
    const char* name;
  };
  const std::vector<Case> cases = {{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                                   {std::numeric_limits<double>::infinity(), "+infinity"},
                                   {-std::numeric_limits<double>::infinity(), "-infinity"}};
  for (const auto& c : cases) {
    json::Json document = json::Json::object();
    // The bad value sits in the second device's timing array, at index 1. The expected error path
    // has no leading dot, unlike the paths in the test fixtures.
    document["devices"] = json::Json::array({json::Json{{"slotCount", 1}}, json::Json{{"timing", {0.5, c.value}}}});
    const auto bytes = diagnosticJson::render(document);
    ASSERT_FALSE(bytes.has_value()) << c.name;
    EXPECT_EQ(bytes.error().path, "devices[1].timing[1]") << c.name;
  }
}

}  // namespace
}  // namespace orvelo
