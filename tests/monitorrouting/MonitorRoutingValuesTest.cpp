/*
 * Tests the plain values and free functions that serve the display choice: how a
 * TouchscreenDisplayOption labels itself, how TouchscreenDisplayTarget compares and hashes, when
 * needsDisplayChoice asks the user to choose again, and which title and instruction
 * touchSelectionGuidance picks. Every test is a table of inputs against expected results, and none
 * of them builds a coordinator.
 */
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;

// Both the stable target's identity and the display number come from `number`, which is why
// option(2, ...) is labelled "Display 2".
TouchscreenDisplayOption option(std::int64_t number, std::string name, bool nonTouch = false) {
  return TouchscreenDisplayOption{TouchscreenDisplayTarget::stable(displayIdentity(static_cast<unsigned>(number))),
                                  std::move(name), number, std::nullopt, nonTouch};
}

// Numbered labels start with "Display N", add the name only when it is neither empty nor the same
// as that text, and end with the non-touch note. An empty name falls back to "Display N" even when
// unnumbered. An unnumbered option with a name shows only the name and drops the note.
TEST(TouchscreenDisplayOption, SelectionLabels) {
  struct Case {
    TouchscreenDisplayOption option;
    bool numbered;
    const char* label;
  };
  const Case cases[] = {
      {option(2, "Display 2", true), true, "Display 2 · Listed as non-touch"},
      {option(2, "Display 2"), true, "Display 2"},
      {option(2, ""), true, "Display 2"},
      {option(2, ""), false, "Display 2"},
      {option(3, "Acme Gamma 22", true), true, "Display 3 · Acme Gamma 22 · Listed as non-touch"},
      {option(3, "Acme Gamma 22", true), false, "Acme Gamma 22"},
      {option(12, "Studio"), true, "Display 12 · Studio"},
  };
  // The expected label is streamed into the failure message so that the failing row can be
  // identified.
  for (const auto& c : cases) EXPECT_EQ(c.option.selectionLabel(c.numbered), c.label) << c.label;
}

// Session targets are equal only when both the number and the revision match, and equal values
// hash alike. A stable identity parsed from a string with spaces around it hashes the same as
// displayIdentity(7), so fromString accepts the padding.
TEST(TouchscreenDisplayTarget, EqualAndHashedByCaseAndEveryValue) {
  const Uuid revision = Uuid::random();
  const auto session = TouchscreenDisplayTarget::session(7, revision);
  const std::hash<TouchscreenDisplayTarget> hash;
  EXPECT_EQ(session, TouchscreenDisplayTarget::session(7, revision));
  EXPECT_EQ(hash(session), hash(TouchscreenDisplayTarget::session(7, revision)));
  EXPECT_NE(session, TouchscreenDisplayTarget::session(8, revision));
  EXPECT_NE(session, TouchscreenDisplayTarget::session(7, Uuid::random()));
  EXPECT_TRUE(session.isSessionOnly());

  const auto stable = TouchscreenDisplayTarget::stable(displayIdentity(7));
  EXPECT_FALSE(stable.isSessionOnly());
  EXPECT_EQ(hash(stable), hash(TouchscreenDisplayTarget::stable(*DisplayIdentity::fromString(
                              " 00000000-0000-4000-8000-000000000007 "))));
  EXPECT_NE(hash(stable), hash(TouchscreenDisplayTarget::stable(displayIdentity(8))));
}

// A display whose UUID is still reported but whose identity continuity withdrew.
DisplayInfo withdrawn(unsigned identity, std::optional<DisplayModelKey> model) {
  // Built with identity 5 and then cleared, so only the frame, runtime ID 100 and the given model
  // key remain.
  DisplayInfo info = display(Rect(0, 0, 1920, 1080), displayIdentity(identity), 100);
  info.identity.reset();
  info.modelKey = model;
  return info;
}

// A choice is needed when there is no target at all, even with no displays. It is also needed when
// a stable target's display is present only in withdrawn form with a model whose product is
// non-zero, and the binding is neither session-only nor already waiting for reconfirmation. A
// present, gone or absent display, or a session target, needs no choice.
TEST(TouchscreenScreenBinding, NeedsADisplayChoice) {
  const DisplayModelKey known{0x6B5A, 0x10};
  const DisplayModelKey noProduct{0x6B5A, 0};
  const auto stable = TouchscreenDisplayTarget::stable(displayIdentity(5));
  // Builds a binding row with just the target and its two flags set; every other field keeps its
  // default.
  auto binding = [&](std::optional<TouchscreenDisplayTarget> target, bool sessionOnly = false,
                     bool reconfirm = false) {
    TouchscreenScreenBinding row;
    row.target = std::move(target);
    row.isSessionOnly = sessionOnly;
    row.needsReconfirmation = reconfirm;
    return row;
  };
  struct Case {
    const char* name;
    DisplayTopology topology;
    TouchscreenScreenBinding binding;
    bool needed;
  };
  const Case cases[] = {
      {"withdrawn identity, known model", topology({withdrawn(5, known)}), binding(stable), true},
      {"the same, to be reconfirmed", topology({withdrawn(5, known)}), binding(stable, false, true), false},
      {"the same, session only", topology({withdrawn(5, known)}), binding(stable, true), false},
      {"withdrawn identity, product 0", topology({withdrawn(5, noProduct)}), binding(stable), false},
      {"withdrawn identity, no model", topology({withdrawn(5, std::nullopt)}), binding(stable), false},
      {"display present", topology({display(Rect(0, 0, 1920, 1080), displayIdentity(5))}), binding(stable), false},
      {"display gone", topology({display(Rect(0, 0, 1920, 1080), displayIdentity(6))}), binding(stable), false},
      {"no displays", topology({}), binding(stable), false},
      {"no target", topology({}), binding(std::nullopt), true},
      {"session target", topology({withdrawn(5, known)}),
       binding(TouchscreenDisplayTarget::session(100, Uuid::random())), false},
  };
  for (const auto& c : cases) EXPECT_EQ(needsDisplayChoice(c.topology, c.binding), c.needed) << c.name;
}

// Rows are ordered so that each one misses the rules above it. No options with a display shown
// means nothing to select; no displays at all means waiting. Overlapping frames (left and mirror
// share one rect) add the mirroring advice. Two displays with one option explain a screen without
// a number. A single non-touch option gets a warning, and a single plain option gets a
// confirmation.
TEST(TouchSelectionGuidance, FirstMatchingRuleWins) {
  const DisplayInfo left = display(Rect(0, 0, 1920, 1080), displayIdentity(1), 101);
  const DisplayInfo right = display(Rect(1920, 0, 1920, 1080), displayIdentity(2), 102);
  const DisplayInfo mirror = display(Rect(0, 0, 1920, 1080), displayIdentity(3), 103);
  struct Case {
    DisplayTopology topology;
    std::vector<TouchscreenDisplayOption> options;
    const char* title;
    const char* instruction;
  };
  const Case cases[] = {
      {topology({left}), {}, "Touch detected. No display to select.",
       "Check the touchscreen’s video connection, or review a support report."},
      {topology({}), {}, "Waiting for the displays",
       "Touch input was detected. Keep the touchscreen connected. When its picture returns, the display list "
       "updates automatically."},
      {topology({left, mirror}), {option(1, "A"), option(2, "B")}, "Choose the touchscreen",
       "If your screen shows several numbers, choose the one matching its model below. If you can’t tell them "
       "apart, turn off display mirroring to see a separate number on each screen."},
      {topology({left, right}), {option(2, "B")}, "Choose the touchscreen",
       "Click the number shown on the screen you touched. If that screen has no number, check its video "
       "connection and wait for the display list to update."},
      {topology({left, right}), {option(1, "A"), option(2, "B")}, "Choose the touchscreen",
       "Look for the number on the screen you touched. With your mouse or touchpad, click that number in this "
       "window."},
      {topology({left}), {option(1, "A", true)}, "Confirm the touchscreen display",
       "The only detected display is listed as non-touch. Check the touchscreen’s video connection. Select this "
       "display only if it’s the screen you just touched."},
      {topology({left}), {option(1, "A")}, "Confirm the touchscreen display",
       "Choose this display if it’s the touchscreen you just tested."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(touchSelectionGuidance(c.topology, c.options), (TouchSelectionGuidance{c.title, c.instruction}))
        << c.instruction;
  }
}

}  // namespace
}  // namespace orvelo
