/*
 * Checks that DiagnosticReport wraps device snapshots in a header. In text, the header is followed
 * by each snapshot's own text block in order; in JSON, the permission flags, the report ID and a
 * schema version sit beside a devices array. The constructor takes the snapshots, then the
 * accessibility flag, then the input-monitoring flag, and it gives each report a new identifier.
 */
#include "diagnostics/DiagnosticReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/DiagnosticFixtures.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using testing::filledSnapshot;
using testing::freshSnapshot;

json::Json parsedJSON(const DiagnosticReport& report) {
  const auto bytes = report.renderJSON();
  EXPECT_TRUE(bytes.has_value());
  // On a render failure the EXPECT records it and a null Json is returned, so the comparisons that
  // follow fail instead of dereferencing an empty result.
  return bytes ? *json::parse(*bytes) : json::Json();
}

TEST(DiagnosticReport, WithoutDevicesEndsAfterTheHeaderAndItsEmptyLine) {
  // The second argument appears as "Accessibility trusted" and accessibilityGranted; the third as
  // "Touchscreen access preflight" and inputMonitoringGranted.
  const DiagnosticReport report({}, true, false);
  EXPECT_EQ(report.renderText(), "Report: " + report.reportID.toString() +
                                     "\n"
                                     "Tracked touch devices: 0\n"
                                     "Accessibility trusted: true\n"
                                     "Touchscreen access preflight: false\n"
                                     "\n");

  const auto document = parsedJSON(report);
  EXPECT_EQ(document, (json::Json{{"accessibilityGranted", true},
                                  {"devices", json::Json::array()},
                                  {"inputMonitoringGranted", false},
                                  {"reportID", report.reportID.toString()},
                                  {"schemaVersion", 1}}));
}

TEST(DiagnosticReport, DeviceBlocksFollowInOrderSeparatedByTwoEmptyLines) {
  const DiagnosticReport report({filledSnapshot(), freshSnapshot()}, false, true);
  EXPECT_EQ(report.renderText(), "Report: " + report.reportID.toString() +
                                     "\n"
                                     "Tracked touch devices: 2\n"
                                     "Accessibility trusted: false\n"
                                     "Touchscreen access preflight: true\n"
                                     "\n" +
                                     filledSnapshot().renderText() + "\n\n" + freshSnapshot().renderText());

  const auto document = parsedJSON(report);
  ASSERT_EQ(document["devices"].size(), 2u);
  // A device entry must equal what the snapshot renders on its own, so the report embeds snapshots
  // without changing them.
  EXPECT_EQ(document["devices"][0], *json::parse(*filledSnapshot().renderJSON()));
  EXPECT_EQ(document["devices"][1]["productName"], "Panel");
  EXPECT_EQ(document["accessibilityGranted"], false);
  EXPECT_EQ(document["inputMonitoringGranted"], true);
}

TEST(DiagnosticReport, EachReportGetsItsOwnIdentifier) {
  const DiagnosticReport first({}, true, true);
  const DiagnosticReport second({}, true, true);
  // Two reports built the same way still differ, so the identifier is created per construction and
  // is never nil.
  EXPECT_NE(first.reportID, second.reportID);
  EXPECT_FALSE(first.reportID.isNil());
  EXPECT_EQ(first.schemaVersion, 1);
}

}  // namespace
}  // namespace orvelo
