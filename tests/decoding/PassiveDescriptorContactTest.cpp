/*
 * Feeds PassiveDescriptorContact with reports from a two-finger fixture, decoded by a real
 * DescriptorTouchReport for report ID 1. The tests check the Change that each observe returns and
 * the flags it leaves behind. Every report passes through decode and then observe, in that order,
 * with the interrupted flag false.
 */
#include "decoding/PassiveDescriptorContact.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Change = PassiveDescriptorContact::Change;

// A listened-to two-finger touch screen; reports carry one finger at a raw X position.
class PassiveStream : public ::testing::Test {
 protected:
  const fixtures::MultiFingerTouchScreen screen{.fingers = 2, .withScanTime = false, .featureReportId = std::nullopt};
  const DescriptorTouchReport decoder = *DescriptorTouchReport::fromDescriptor(screen.descriptor(), 1);
  PassiveDescriptorContact contact;

  // touch sends one finger with its tip down and a count of 1; lift sends no fingers and a count
  // of 0.
  Change touch(std::int64_t rawX) { return feed(screen.report({{true, 1, rawX, 100}}, 1)); }
  Change lift() { return feed(screen.report({}, 0)); }
  // The report declares two contacts while only one finger's tip is down, so the stream treats the
  // report as invalid.
  Change broken() { return feed(screen.report({{true, 1, 100, 100}}, 2)); }  // count without a release
  Change feed(const std::vector<std::uint8_t>& report) {
    const auto frame = contact.decode(std::span<const std::uint8_t>(report), decoder);
    return contact.observe(frame, false);
  }
};

TEST_F(PassiveStream, PressSwipeAndRelease) {
  // 0...4095 scales by 8: 400 raw units are 3200 frame units.
  EXPECT_EQ(touch(100), Change::pressed);
  for (std::int64_t x : {200, 300, 400, 500}) EXPECT_EQ(touch(x), Change::unchanged);
  EXPECT_EQ(lift(), Change::released);
  EXPECT_TRUE(contact.verifiedSwipeRelease);

  EXPECT_EQ(touch(100), Change::pressed);
  EXPECT_FALSE(contact.verifiedSwipeRelease) << "a new touch clears it";
  EXPECT_EQ(lift(), Change::released);
  EXPECT_FALSE(contact.verifiedSwipeRelease) << "a tap is no swipe";
  EXPECT_EQ(lift(), Change::unchanged);
}

TEST_F(PassiveStream, RejectedReportVoidsTheTouch) {
  EXPECT_EQ(touch(100), Change::pressed);
  EXPECT_EQ(touch(200), Change::unchanged);
  // The invalid report causes no release; it drops the valid press and waits for an all-up report.
  EXPECT_EQ(broken(), Change::unchanged);
  EXPECT_TRUE(contact.waitingForRelease);
  EXPECT_FALSE(contact.sawValidPress);
  EXPECT_EQ(touch(300), Change::unchanged);
  // Only an all-up report ends the voided touch. It yields allUpAfterInvalid instead of released
  // and proves no swipe.
  EXPECT_EQ(lift(), Change::allUpAfterInvalid);
  EXPECT_FALSE(contact.verifiedSwipeRelease);
  EXPECT_EQ(touch(100), Change::pressed);

  // An interrupted frame while nothing is down still demands an all-up report.
  PassiveDescriptorContact idle;
  // A missing frame flagged as interrupted changes nothing visible, yet it turns the next all-up
  // frame into allUpAfterInvalid.
  EXPECT_EQ(idle.observe(std::nullopt, true), Change::unchanged);
  EXPECT_EQ(idle.observe(TouchFrame{}, false), Change::allUpAfterInvalid);
  EXPECT_EQ(idle.decode(std::nullopt, decoder), std::nullopt);
}

}  // namespace
}  // namespace orvelo
