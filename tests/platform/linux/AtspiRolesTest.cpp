/*
 * Checks how AT-SPI data is translated into the AX vocabulary: role names to AX roles, action
 * names to AX actions, bus failures to AXError, and bus-name-plus-path pairs to element identity.
 * Each test walks a table of cases through one EXPECT in a loop and streams the inputs into its
 * message, so a failure names the row it came from. The error test takes two steps:
 * classifyAtspiError reduces a D-Bus error name and a negated errno to one failure value, and
 * axErrorForAtspiFailure then maps that value for plain and for parameterized attribute requests.
 */
#include "platform/linux/AtspiRoles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"

namespace orvelo {
namespace {

// Matching is on the exact AT-SPI text, and a role with no AX name is returned unchanged rather
// than mapped to a default.
TEST(AtspiRoles, NamesRolesAsTheInteractionRulesCompareThem) {
  struct Case {
    std::string atspi;
    // Only "text" and "entry" rows change result with this flag; for every other role it is
    // ignored.
    bool multiLine;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"frame", false, "AXWindow"},
      {"window", false, "AXWindow"},
      {"dialog", false, "AXWindow"},
      {"application", false, "AXApplication"},
      {"filler", false, "AXGroup"},
      {"panel", false, "AXGroup"},
      {"text", true, "AXTextArea"},
      {"text", false, "AXTextField"},
      {"entry", true, "AXTextArea"},
      {"entry", false, "AXTextField"},
      {"label", false, "AXStaticText"},
      {"canvas", false, "AXLayoutArea"},
      {"scroll pane", false, "AXScrollArea"},
      {"push button", false, "AXButton"},
      {"slider", false, "AXSlider"},
      {"scroll bar", false, "AXScrollBar"},
      {"menu item", false, "AXMenuItem"},
      {"popup menu", false, "AXMenu"},
      {"page tab list", false, "AXTabGroup"},
      {"table row", false, "AXRow"},
      {"table cell", false, "AXCell"},
      {"page", false, "AXPage"},
      // The multi-line state only matters for text roles.
      {"label", true, "AXStaticText"},
      // Roles the rules have no name for keep AT-SPI's, so no rule takes them for a known one.
      {"heading", false, "heading"},
      {"document web", false, "document web"},
      {"", false, ""},
      // Exact texts: AT-SPI's names are lower case with spaces.
      {"Frame", false, "Frame"},
      {"pushbutton", false, "pushbutton"},
  };
  for (const auto& c : cases) {
    // The multi-line flag is printed too, because "text" and "entry" each appear twice with
    // different expected results.
    EXPECT_EQ(axRoleForAtspiRole(c.atspi, c.multiLine), c.expected) << c.atspi << " multi-line " << c.multiLine;
  }
  // Lets a caller skip querying the multi-line state for roles whose mapping does not depend on
  // it.
  EXPECT_TRUE(needsMultiLineState("text"));
  EXPECT_FALSE(needsMultiLineState("label"));
}

// Several spellings of one action differ in case, hyphen or space and map to the same AX action.
// "pressed" yields nothing, so the match is not by prefix; unmapped names give nullopt.
TEST(AtspiRoles, ActionNamesAsToolkitsSpellThem) {
  struct Case {
    std::string atspi;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"Press", "AXPress"},          {"click", "AXPress"},     {"activate", "AXPress"},
      {"ShowMenu", "AXShowMenu"},    {"show-menu", "AXShowMenu"}, {"Show Menu", "AXShowMenu"},
      {"popup", "AXShowMenu"},       {"Cancel", "AXCancel"},   {"dismiss", "AXCancel"},
      {"SetFocus", std::nullopt},    {"Toggle", std::nullopt}, {"", std::nullopt},
      {"pressed", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto mapped = axActionForAtspiAction(c.atspi);
    // Converts whatever the mapping returns into std::optional<std::string> so it compares
    // directly with the expected column.
    EXPECT_EQ(mapped ? std::optional<std::string>(*mapped) : std::nullopt, c.expected) << c.atspi;
  }
}

// The error name decides when one is given; the errno decides only when the name is empty. For
// example, -ENXIO alone is a plain failure, but with NameHasNoOwner it is invalidUIElement.
TEST(AtspiErrors, BusErrorsReadAsAccessibilityErrors) {
  struct Case {
    std::string errorName;
    int errnoValue;
    AXError attribute;
    AXError parameterized;
  };
  const std::vector<Case> cases{
      {"org.freedesktop.DBus.Error.NoReply", -ETIMEDOUT, AXError::cannotComplete, AXError::cannotComplete},
      {"", -ETIMEDOUT, AXError::cannotComplete, AXError::cannotComplete},
      {"org.freedesktop.DBus.Error.ServiceUnknown", -EHOSTUNREACH, AXError::invalidUIElement,
       AXError::invalidUIElement},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", -ENXIO, AXError::invalidUIElement, AXError::invalidUIElement},
      {"org.freedesktop.DBus.Error.UnknownObject", -EBADR, AXError::invalidUIElement, AXError::invalidUIElement},
      {"org.freedesktop.DBus.Error.UnknownMethod", -EBADR, AXError::attributeUnsupported,
       AXError::parameterizedAttributeUnsupported},
      {"org.freedesktop.DBus.Error.UnknownInterface", -EBADR, AXError::attributeUnsupported,
       AXError::parameterizedAttributeUnsupported},
      {"org.freedesktop.DBus.Error.UnknownProperty", -EBADR, AXError::attributeUnsupported,
       AXError::parameterizedAttributeUnsupported},
      {"", -ECONNRESET, AXError::apiDisabled, AXError::apiDisabled},
      {"", -ENOTCONN, AXError::apiDisabled, AXError::apiDisabled},
      {"org.freedesktop.DBus.Error.Disconnected", -ECONNRESET, AXError::apiDisabled, AXError::apiDisabled},
      // An error the application made up, or one about the arguments, is a plain failure.
      {"com.example.Broken", -EIO, AXError::failure, AXError::failure},
      {"org.freedesktop.DBus.Error.InvalidArgs", -EINVAL, AXError::failure, AXError::failure},
      {"", -ENXIO, AXError::failure, AXError::failure},
      {"", -EIO, AXError::failure, AXError::failure},
  };
  for (const auto& c : cases) {
    const auto failure = classifyAtspiError(c.errorName, c.errnoValue);
    EXPECT_EQ(axErrorForAtspiFailure(failure), c.attribute) << c.errorName << " " << c.errnoValue;
    // The true argument selects the parameterized mapping; only the unknown method, interface and
    // property rows differ between the two columns.
    EXPECT_EQ(axErrorForAtspiFailure(failure, true), c.parameterized) << c.errorName << " " << c.errnoValue;
  }
}

// Identity is the pair of bus name and object path; make returns nullptr when there is no object
// to point at.
TEST(AtspiElement, IsTheBusNameAndPathAndTheNullPathIsNone) {
  const auto text = AtspiElement::make(":1.7", "/org/a11y/atspi/accessible/12");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(sameElement(text, AtspiElement::make(":1.7", "/org/a11y/atspi/accessible/12")));
  EXPECT_FALSE(sameElement(text, AtspiElement::make(":1.8", "/org/a11y/atspi/accessible/12")));
  EXPECT_FALSE(sameElement(text, AtspiElement::make(":1.7", "/org/a11y/atspi/accessible/13")));
  // The system-wide element never equals an element made from a bus name and path, but it does
  // equal itself.
  EXPECT_FALSE(sameElement(text, AtspiElement::systemWide()));
  EXPECT_TRUE(sameElement(AtspiElement::systemWide(), AtspiElement::systemWide()));
  // The AT-SPI null path, like an empty bus name, yields no element at all.
  EXPECT_EQ(AtspiElement::make(":1.7", "/org/a11y/atspi/null"), nullptr);
  EXPECT_EQ(AtspiElement::make("", "/org/a11y/atspi/accessible/12"), nullptr);
  // Only the ".../accessible/root" path counts as an application's root; a numbered accessible
  // path does not.
  EXPECT_TRUE(AtspiElement::make(":1.7", "/org/a11y/atspi/accessible/root")->isApplicationRoot());
  EXPECT_FALSE(text->isApplicationRoot());
}

}  // namespace
}  // namespace orvelo
