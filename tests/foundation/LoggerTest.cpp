/*
 * Tests the logger's output rules. Formatted arguments show as <private> unless wrapped in pub or
 * revealing is switched on for all loggers. render keeps unmatched placeholders and surplus
 * arguments. A capture sink drops records below its minimum level. LogBudget caps both lines per
 * key and how many keys it tracks.
 */
#include "foundation/Logger.h"

#include <gtest/gtest.h>

#include "foundation/Uuid.h"

namespace orvelo {
namespace {

enum class Verdict { accepted, rejected };

}  // namespace

// Giving Verdict a text table lets the logger print its name in plain, as the first record shows.
template <>
struct EnumText<Verdict> {
  static constexpr std::array<std::pair<Verdict, std::string_view>, 2> entries{{
      {Verdict::accepted, "accepted"},
      {Verdict::rejected, "rejected"},
  }};
};

namespace {

TEST(Logger, RedactsPrivateArgumentsUnlessRevealed) {
  CaptureLogSink capture;
  Logger log("DeviceConnection");
  const std::string serial = "SN-1234";
  // Only the serial is redacted: the count, the enum and the pub string appear in plain.
  log.notice("Device {} has {} contacts; {} by {}", serial, 10, Verdict::accepted, pub(std::string("policy")));
  Logger::setRevealPrivate(true);
  log.notice("Serial {}", serial);
  // Revealing is switched back off so later tests see redaction; the third record shows pub still
  // reveals.
  Logger::setRevealPrivate(false);
  log.notice("Serial {} again", pub(serial));

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].subsystem, "com.orvelo.driver");
  EXPECT_EQ(records[0].category, "DeviceConnection");
  EXPECT_EQ(records[0].message, "Device <private> has 10 contacts; accepted by policy");
  EXPECT_EQ(records[1].message, "Serial SN-1234");
  EXPECT_EQ(records[2].message, "Serial SN-1234 again");
}

TEST(Logger, RendersMissingAndSurplusArgumentsWithoutLosingThem) {
  std::vector<logdetail::Piece> pieces{{"a", false}, {"b", true}};
  // Three placeholders and two pieces: z keeps its literal {} and the private b stays hidden.
  EXPECT_EQ(Logger::render("x={} y={} z={}", pieces, false), "x=a y=<private> z={}");
  // With no placeholders the pieces are appended, space-separated; true reveals the private b.
  EXPECT_EQ(Logger::render("only", pieces, true), "only a b");
}

TEST(Logger, SinkMinimumLevelFilters) {
  CaptureLogSink capture(LogLevel::error);
  Logger log("Test");
  log.info("quiet");
  // A Uuid argument is redacted like the serial.
  log.error("loud {}", Uuid());
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_TRUE(capture.contains("loud <private>"));
}

TEST(LogBudget, TwoLinesPerKeyAndBoundedKeys) {
  // With both limits at two, a third line for a and a third key are refused.
  LogBudget budget(2, 2);
  EXPECT_TRUE(budget.allow("a"));
  EXPECT_TRUE(budget.allow("a"));
  EXPECT_FALSE(budget.allow("a"));
  EXPECT_TRUE(budget.allow("b"));
  EXPECT_FALSE(budget.allow("c"));  // key table full
}

}  // namespace
}  // namespace orvelo
