#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/CapturedTouchscreen.h"

namespace orvelo {
namespace {

using Access = DeviceConnectionTestAccess;
using testsupport::CapturedTouchscreen;
using testsupport::touchScreenScript;

// A WCH report 13 with its ID byte: one touching record (id 1) at (x, y), or none.
std::vector<std::uint8_t> wchReport(std::optional<std::pair<std::uint16_t, std::uint16_t>> contact) {
  std::vector<std::uint8_t> bytes(54, 0);
  bytes[0] = 0x0D;
  if (contact) {
    bytes[1] = (1 << 4) | 0x01;
    bytes[2] = static_cast<std::uint8_t>(contact->first & 0xFF);
    bytes[3] = static_cast<std::uint8_t>(contact->first >> 8);
    bytes[4] = static_cast<std::uint8_t>(contact->second & 0xFF);
    bytes[5] = static_cast<std::uint8_t>(contact->second >> 8);
    bytes[53] = 1;
  }
  return bytes;
}

TEST(DeviceConnectionSources, AWCHDigitizerTakingOverAMouseContactAnnouncesTheSwitchThenLiftsIt) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(fixtures::MultiFingerTouchScreen{.fingers = 2}));
  Access::replaceObservation(*t.layer, device->key(), InputStreamObservation::create(true, 0, false));
  const auto observation = t.observation(device);
  // The companion mouse holds a contact down.
  ASSERT_EQ(observation->wchSource().mouse({TouchPoint(true, 0, 100, 100)}).size(), 1u);

  const auto bytes = wchReport(std::pair<std::uint16_t, std::uint16_t>{1000, 2000});
  Access::onInputReport(*t.layer, device->key(), HidStatus::success, 13, bytes,
                        static_cast<std::int64_t>(bytes.size()), 10);
  EXPECT_EQ(t.delegate->events, (std::vector<std::string>{"switch", "points(empty)", "points(1)"}));
  ASSERT_EQ(t.delegate->frames.size(), 2u);
  EXPECT_TRUE(t.delegate->frames[0].points.empty());
  EXPECT_EQ(testsupport::activeContacts(t.delegate->frames[1].points), 1u);
  ASSERT_TRUE(observation->observedFrameOrigins());
  EXPECT_EQ(observation->observedFrameOrigins()->transitionFrames, 1);
  EXPECT_EQ(observation->observedFrameOrigins()->wchDigitizerFrames, 1);

  // A length beyond the buffer is refused before decoding.
  Access::onInputReport(*t.layer, device->key(), HidStatus::success, 13, bytes, 100000, 20);
  EXPECT_EQ(observation->lastError(), "Invalid raw report length");
  EXPECT_EQ(t.delegate->frames.size(), 2u);
}

TEST(DeviceConnectionSources, TheWizardSeesAHybridReportAsAPreviewOnceItsTouchIsProven) {
  CapturedTouchscreen t;
  const auto screen = fixtures::singleFingerTouchScreen();
  const auto device = t.capture(touchScreenScript(screen));
  const auto observation = t.observation(device);
  ASSERT_EQ(observation->soleHybridTouchReportID(), 1u);
  t.layer->runtime().setWizardTarget(device->key());

  // One finger swept across the panel, one contact per report, then lifted: the sweep proves
  // single-contact tracking, and the release is the first output the wizard is shown.
  std::uint32_t scan = 0;
  for (std::int64_t x = 200; x <= 3800; x += 600) {
    t.send(device, screen.report({{.tip = true, .contactId = 1, .x = x, .y = 1000}}, 1, ++scan));
  }
  EXPECT_TRUE(t.delegate->previews.empty());
  t.send(device, screen.report({{.tip = false, .contactId = 1, .x = 3800, .y = 1000}}, 1, ++scan));
  ASSERT_EQ(t.delegate->previews.size(), 1u);
  EXPECT_TRUE(t.delegate->previews[0].empty());
  t.send(device, screen.report({{.tip = true, .contactId = 2, .x = 500, .y = 500}}, 1, ++scan));
  ASSERT_EQ(t.delegate->previews.size(), 2u);
  EXPECT_EQ(testsupport::activeContacts(t.delegate->previews[1]), 1u);

  // Not the wizard's target: no preview.
  t.layer->runtime().clearWizardTarget();
  t.send(device, screen.report({{.tip = true, .contactId = 2, .x = 600, .y = 500}}, 1, ++scan));
  EXPECT_EQ(t.delegate->previews.size(), 2u);
}

}  // namespace
}  // namespace orvelo
