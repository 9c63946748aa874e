// The element path of a touchscreen whose descriptor holds more than its contacts.

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "connection/FrameContacts.h"
#include "decoding/AxisRange.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::CapturedTouchscreen;

using Contact = testsupport::FrameContact;
using Contacts = testsupport::FrameContacts;
using testsupport::contactsOf;

constexpr AxisRange kRange{0, 4095};

// A pen beside the touch screen: its Tip Switch, X and Y lie outside every contact collection
// and must not press, move or lift the finger in slot 0.
TEST(ContactSlots, APenBesideTheContactsNeverMovesAFinger) {
  const fixtures::PenAndTouchScreen pen;
  CapturedTouchscreen screen;
  SimHidDevice::Script script = testsupport::touchScreenScript(pen.touch);
  script.descriptor = pen.descriptor();
  const auto device = screen.capture(std::move(script));
  const Contacts finger{{0, kRange.normalize(1000), kRange.normalize(2000)}};
  screen.send(device, pen.touch.report({{true, 1, 1000, 2000}}, 1, 10));
  screen.send(device, pen.penReport(true, true, 3000, 3000));
  screen.send(device, pen.penReport(false, true, 3100, 3100));
  screen.send(device, pen.touch.report({{true, 1, 1000, 2000}}, 1, 20));
  ASSERT_FALSE(screen.delegate->frames.empty());
  for (const auto& frame : screen.delegate->frames) EXPECT_EQ(contactsOf(frame.points), finger);
}

}  // namespace
}  // namespace orvelo
