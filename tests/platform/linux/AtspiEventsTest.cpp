#include "platform/linux/AtspiEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelo {
namespace {

// Each kind's own signal is recognised as that kind and no other (the table is indexed by the
// enumeration, so a row out of order would answer for the wrong kind).
TEST(AtspiEvents, EveryKindsSignalClassifiesAsItself) {
  for (const auto kind : allCases<AtspiEventKind>()) {
    const auto& signal = atspiEventSignal(kind);
    EXPECT_EQ(classifyAtspiSignal(signal.interface, signal.member, signal.state, signal.stateValue), kind)
        << toString(kind);
    EXPECT_FALSE(signal.registryEvent.empty()) << toString(kind);
  }
}

TEST(AtspiEvents, StateChangesCountOnlyInTheirDirection) {
  struct Case {
    std::string detail;
    int value;
    std::optional<AtspiEventKind> kind;
  };
  const Case cases[] = {
      {"focused", 1, AtspiEventKind::focused},
      {"focused", 0, std::nullopt},  // focus leaving an object is the next one's focus event
      {"defunct", 1, AtspiEventKind::defunct},
      {"defunct", 0, std::nullopt},
      {"showing", 0, AtspiEventKind::hidden},
      {"showing", 1, std::nullopt},
      {"checked", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyAtspiSignal("org.a11y.atspi.Event.Object", "StateChanged", c.detail, c.value), c.kind)
        << c.detail << " " << c.value;
  }
  EXPECT_EQ(classifyAtspiSignal("org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0), std::nullopt);
  EXPECT_EQ(classifyAtspiSignal("org.a11y.atspi.Event.Window", "BoundsChanged", "", 0), std::nullopt);
}

TEST(AtspiEvents, NotificationsMapToTheirEvents) {
  EXPECT_TRUE(atspiEventMeans(AtspiEventKind::textSelectionChanged, "AXSelectedTextChanged"));
  EXPECT_TRUE(atspiEventMeans(AtspiEventKind::windowDeactivated, "AXApplicationDeactivated"));
  EXPECT_TRUE(atspiEventMeans(AtspiEventKind::boundsChanged, "AXMoved"));
  EXPECT_TRUE(atspiEventMeans(AtspiEventKind::boundsChanged, "AXResized"));
  for (const auto kind : {AtspiEventKind::defunct, AtspiEventKind::windowDestroyed, AtspiEventKind::hidden}) {
    EXPECT_TRUE(atspiEventMeans(kind, "AXUIElementDestroyed")) << toString(kind);
  }
  EXPECT_FALSE(atspiEventMeans(AtspiEventKind::focused, "AXUIElementDestroyed"));
  EXPECT_TRUE(atspiEventsFor("AXValueChanged").empty());
}

}  // namespace
}  // namespace orvelo
