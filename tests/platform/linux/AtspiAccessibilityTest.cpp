// The AT-SPI accessibility port against a real desktop of the test's own: a Qt Widgets application
// (tests/programs/atspi-fixture) on a private accessibility bus under Xvfb, read through the port
// as the touch-surface probes read it.
#include "platform/linux/AtspiAccessibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"
#include "platform/linux/X11WindowList.h"
#include "support/AtspiTestDesktop.h"

namespace orvelo {
namespace {

using testing::AtspiFixtureApp;
using testing::AtspiTestDesktop;

// Midpoint of a rectangle, e.g. origin (100, 50) and size 200×40 give (200, 70); hit tests aim
// there so they land inside the widget the fixture reports.
Point centre(const Rect& rect) { return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2}; }

// The desktop is started once per suite and held in a static; each test launches its own fixture
// application and builds a new port over the desktop's accessibility bus.
class AtspiDesktop : public ::testing::Test {
 protected:
  // If the desktop cannot start, the reason is kept. failed_ is set only when the failure is not a
  // missing program, so machines without the tools skip and a broken setup fails.
  static void SetUpTestSuite() {
    auto desktop = AtspiTestDesktop::start();
    if (!desktop) {
      skipReason_ = desktop.error().message;
      failed_ = !desktop.error().missingProgram;
      return;
    }
    // Ownership moves into a raw static pointer, which TearDownTestSuite deletes.
    desktop_ = std::move(*desktop).release();
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    // Checked before the skip, so a setup failure is reported as a failure in every test instead
    // of being hidden by the null desktop.
    ASSERT_FALSE(failed_) << skipReason_;
    if (desktop_ == nullptr) GTEST_SKIP() << skipReason_;
    auto fixture = desktop_->launchFixture();
    ASSERT_TRUE(fixture) << fixture.error();
    fixture_ = std::move(*fixture);
    // The window list connects to the test desktop's own display, the same one the fixture appears
    // on.
    auto windows = X11WindowList::connect(desktop_->displayName(), [] { return Point{}; });
    ASSERT_TRUE(windows) << windows.error();
    accessibility_ = std::make_unique<AtspiAccessibility>(AtspiAccessibility::Options{
        .bus = std::make_shared<AtspiBus>(AtspiBus::Options{.address = desktop_->accessibilityBusAddress()}),
        .windows = *windows,
    });
  }

  // Queries through the system-wide element. Success is expected even when nothing is hit, in
  // which case the element is null.
  AccessibilityElementRef hit(Point point) {
    const auto answer = accessibility_->elementAtPosition(accessibility_->systemWideElement(), point);
    EXPECT_EQ(answer.error, AXError::success);
    return answer.element;
  }
  // An unreadable role becomes "error" plus the code, so a wrong element shows in the assertion
  // message instead of dereferencing an empty value.
  std::string role(const AccessibilityElementRef& element) {
    const auto read = accessibility_->attribute(element, "AXRole");
    return read.hasValue() ? *read.text() : "error " + std::to_string(code(read.error));
  }
  // Roles from the element up to the application, leaf first, as the hierarchy walk reads them.
  std::vector<std::string> roleChain(AccessibilityElementRef element) {
    std::vector<std::string> roles;
    // The 16-step bound ends the walk even if parent links loop. A null parent ends it at the top.
    for (int step = 0; element && step < 16; ++step) {
      roles.push_back(role(element));
      element = accessibility_->attribute(element, "AXParent").element();
    }
    return roles;
  }
  // Empty if either position or size cannot be read; otherwise both are joined into one rectangle
  // to compare with the fixture's geometry.
  std::optional<Rect> frame(const AccessibilityElementRef& element) {
    const auto position = accessibility_->attribute(element, "AXPosition");
    const auto size = accessibility_->attribute(element, "AXSize");
    if (!position.hasValue() || !size.hasValue()) return std::nullopt;
    return Rect(*position.value->as<Point>(), *size.value->as<Size>());
  }
  // The text edit itself: the hit at its centre lands on its viewport, whose parent it is.
  AccessibilityElementRef textEdit() {
    auto element = hit(centre(fixture_->geometry("textedit")));
    while (element && role(element) != "AXTextArea") element = accessibility_->attribute(element, "AXParent").element();
    return element;
  }

  static inline AtspiTestDesktop* desktop_ = nullptr;
  static inline std::string skipReason_;
  static inline bool failed_ = false;
  std::unique_ptr<AtspiFixtureApp> fixture_;
  std::unique_ptr<AtspiAccessibility> accessibility_;
};

TEST_F(AtspiDesktop, HitsNameTheWidgetItsWindowAndItsApplication) {
  EXPECT_TRUE(accessibility_->isTrusted());
  struct Case {
    std::string widget;
    std::vector<std::string> chain;
  };
  // The text edit's chain starts with the viewport group that the hit lands on, one level below
  // the text area itself.
  const std::vector<Case> cases{
      {"textedit", {"AXGroup", "AXTextArea", "AXGroup", "AXWindow", "AXApplication"}},
      {"button", {"AXButton", "AXGroup", "AXWindow", "AXApplication"}},
      {"slider", {"AXSlider", "AXGroup", "AXWindow", "AXApplication"}},
  };
  for (const auto& c : cases) {
    const auto element = hit(centre(fixture_->geometry(c.widget)));
    ASSERT_NE(element, nullptr) << c.widget;
    EXPECT_EQ(roleChain(element), c.chain) << c.widget;
    EXPECT_EQ(accessibility_->pid(element), fixture_->pid()) << c.widget;
    // The widget's AXWindow must be a window whose frame equals the fixture window's geometry.
    const auto window = accessibility_->attribute(element, "AXWindow");
    ASSERT_TRUE(window.hasValue()) << c.widget << " " << code(window.error);
    EXPECT_EQ(role(window.element()), "AXWindow");
    EXPECT_EQ(frame(window.element()), fixture_->geometry("window")) << c.widget;
  }
  // The widgets' own frames, as the application lays them out.
  const auto button = hit(centre(fixture_->geometry("button")));
  EXPECT_EQ(frame(button), fixture_->geometry("button"));
  EXPECT_EQ(frame(textEdit()), fixture_->geometry("textedit"));

  // The window list has the frame's window, of the same process, at the same place: the entry the
  // probes resolve the accessibility window to.
  const auto windows = accessibility_->onScreenWindows();
  ASSERT_TRUE(windows.has_value());
  // Matched by owner pid, since the fixture application has one window here.
  const auto entry = std::find_if(windows->begin(), windows->end(), [&](const Accessibility::Window& window) {
    return window.ownerPid == fixture_->pid();
  });
  ASSERT_NE(entry, windows->end());
  EXPECT_EQ(entry->bounds, fixture_->geometry("window"));

  // Outside every window there is nothing, which is no error.
  const auto nothing = accessibility_->elementAtPosition(accessibility_->systemWideElement(), Point{5, 5});
  EXPECT_EQ(nothing.error, AXError::success);
  EXPECT_EQ(nothing.element, nullptr);
}

TEST_F(AtspiDesktop, TwoHitsOnOneWidgetGiveOneElement) {
  const Rect button = fixture_->geometry("button");
  const auto first = hit(centre(button));
  const auto second = hit(Point{button.origin.x + 3, button.origin.y + 3});
  ASSERT_NE(first, nullptr);
  // Each hit returns a new handle, so pointer equality differs while sameElement compares what the
  // handles refer to.
  EXPECT_NE(first, second) << "two hit tests hand out two handles";
  EXPECT_TRUE(sameElement(first, second));
  EXPECT_FALSE(sameElement(first, hit(centre(fixture_->geometry("slider")))));
  // The window's parent must be the same element that applicationElement returns for the fixture's
  // pid.
  EXPECT_TRUE(sameElement(accessibility_->applicationElement(fixture_->pid()),
                          accessibility_->attribute(accessibility_->attribute(first, "AXWindow").element(), "AXParent")
                              .element()));
}

TEST_F(AtspiDesktop, TextAnswersSelectionRangesLinesAndBounds) {
  const auto text = textEdit();
  ASSERT_NE(text, nullptr);
  const auto names = accessibility_->parameterizedAttributeNames(text).names;
  for (const char* name : {"AXRangeForPosition", "AXRangeForIndex", "AXLineForIndex", "AXBoundsForRange"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  EXPECT_TRUE(accessibility_->isAttributeSettable(text, "AXValue").settable);
  const auto value = accessibility_->attribute(text, "AXValue");
  ASSERT_TRUE(value.hasValue());
  EXPECT_EQ(value.text()->substr(0, 11), "Hello brave");

  // The selection the fixture set, "brave", and where it is drawn.
  const auto selected = accessibility_->attribute(text, "AXSelectedTextRange");
  ASSERT_TRUE(selected.hasValue()) << code(selected.error);
  // Range {6, 5} covers "brave": it starts after "Hello " and runs for five characters.
  EXPECT_EQ(*selected.value, AccessibilityValue(AccessibilityRange{6, 5}));
  const auto ranges = accessibility_->attribute(text, "AXSelectedTextRanges");
  ASSERT_TRUE(ranges.hasValue());
  EXPECT_EQ(*ranges.value, AccessibilityValue(AccessibilityArray{AccessibilityRange{6, 5}}));
  const auto bounds = accessibility_->parameterizedAttribute(text, "AXBoundsForRange", AccessibilityRange{6, 5});
  ASSERT_TRUE(bounds.hasValue()) << code(bounds.error);
  const Rect word = *bounds.value->as<Rect>();
  EXPECT_GT(word.size.width, 0);
  EXPECT_TRUE(fixture_->geometry("textedit").contains(centre(word)));

  // The character under a point of the word is one of the word's.
  const auto under = accessibility_->parameterizedAttribute(text, "AXRangeForPosition", centre(word));
  ASSERT_TRUE(under.hasValue()) << code(under.error);
  const auto range = *under.value->as<AccessibilityRange>();
  EXPECT_EQ(range.length, 1);
  // The hit point is the centre of the word's bounds, so the single character found must lie in 6
  // to 10.
  EXPECT_GE(range.location, 6);
  EXPECT_LT(range.location, 11);

  // Lines: "Hello brave new world\n" is the first 22 characters.
  const auto line = [&](std::int64_t index) {
    const auto read = accessibility_->parameterizedAttribute(text, "AXLineForIndex", AccessibilityValue(index));
    return read.hasValue() ? std::optional(*read.value) : std::nullopt;
  };
  EXPECT_EQ(line(6), line(10));
  EXPECT_EQ(line(6), AccessibilityValue(std::int64_t{0}));
  // Index 30 is on the second line. The expected answer, 22, is the first line's length, where the
  // second line starts.
  EXPECT_EQ(line(30), AccessibilityValue(std::int64_t{22}));
  EXPECT_EQ(accessibility_->parameterizedAttribute(text, "AXRangeForIndex", AccessibilityValue(std::int64_t{7})).value,
            AccessibilityValue(AccessibilityRange{7, 1}));
  // An index past the text's end gives noValue, not an empty range.
  EXPECT_EQ(accessibility_->parameterizedAttribute(text, "AXRangeForIndex", AccessibilityValue(std::int64_t{9999})).error,
            AXError::noValue);

  // A changed selection is read as it is now; without one, the caret stands in with length 0.
  ASSERT_TRUE(fixture_->command("select 12 3", "selected"));
  EXPECT_EQ(*accessibility_->attribute(text, "AXSelectedTextRange").value, AccessibilityValue(AccessibilityRange{12, 3}));
  ASSERT_TRUE(fixture_->command("select 4 0", "selected"));
  EXPECT_EQ(*accessibility_->attribute(text, "AXSelectedTextRange").value, AccessibilityValue(AccessibilityRange{4, 0}));

  // Parameterized reads of an element without text, and parameters of the wrong kind.
  const auto button = hit(centre(fixture_->geometry("button")));
  // A button has no text, so the text reads are refused as unsupported. A range read given an
  // integer fails as an illegal argument.
  EXPECT_EQ(accessibility_->parameterizedAttribute(button, "AXBoundsForRange", AccessibilityRange{0, 1}).error,
            AXError::parameterizedAttributeUnsupported);
  EXPECT_EQ(accessibility_->attribute(button, "AXSelectedTextRange").error, AXError::attributeUnsupported);
  EXPECT_EQ(accessibility_->parameterizedAttribute(text, "AXBoundsForRange", AccessibilityValue(std::int64_t{3})).error,
            AXError::illegalArgument);
}

TEST_F(AtspiDesktop, ActionsAndTheApplicationsVersion) {
  const auto button = hit(centre(fixture_->geometry("button")));
  const auto actions = accessibility_->actionNames(button);
  ASSERT_EQ(actions.error, AXError::success);
  EXPECT_NE(std::find(actions.names.begin(), actions.names.end(), "AXPress"), actions.names.end());
  // AXPress is performed. AXCancel, not among the button's actions, is refused as unsupported.
  EXPECT_EQ(accessibility_->performAction(button, "AXPress"), AXError::success);
  EXPECT_EQ(accessibility_->performAction(button, "AXCancel"), AXError::actionUnsupported);
  // Reading several attributes at once is answered notImplemented.
  EXPECT_EQ(accessibility_->multipleAttributes(button, std::vector<std::string_view>{"AXRole", "AXParent"}, false).error,
            AXError::notImplemented);

  const auto version = accessibility_->applicationVersion(fixture_->pid());
  ASSERT_TRUE(version.has_value());
  // The version names the toolkit in build and starts its short version with "6.".
  EXPECT_EQ(version->build, "Qt");
  EXPECT_EQ(version->shortVersion.substr(0, 2), "6.");
}

TEST_F(AtspiDesktop, AVanishedApplicationsElementsAreInvalid) {
  const Rect button = fixture_->geometry("button");
  const auto element = hit(centre(button));
  ASSERT_NE(element, nullptr);
  fixture_->kill();
  // Once the process is gone, a handle from before fails as invalidUIElement, and its pid no
  // longer gives an application element.
  EXPECT_EQ(accessibility_->attribute(element, "AXRole").error, AXError::invalidUIElement);
  EXPECT_EQ(accessibility_->attribute(element, "AXPosition").error, AXError::invalidUIElement);
  EXPECT_EQ(accessibility_->applicationElement(fixture_->pid()), nullptr);
}

TEST_F(AtspiDesktop, AFrozenApplicationFailsWithinTheMessagingTimeout) {
  const auto element = hit(centre(fixture_->geometry("button")));
  ASSERT_NE(element, nullptr);
  // Frozen far longer than the timeout: an answer at all would mean the call waited it out.
  ASSERT_TRUE(fixture_->command("freeze 20", "frozen"));
  // The timeout is set on the element itself. Each read below then gives up with cannotComplete.
  ASSERT_EQ(accessibility_->setMessagingTimeout(element, 0.2), AXError::success);
  EXPECT_EQ(accessibility_->attribute(element, "AXRole").error, AXError::cannotComplete);
  EXPECT_EQ(accessibility_->attribute(element, "AXPosition").error, AXError::cannotComplete);
  // Ends the frozen fixture here so the test does not finish with an application that is still
  // frozen.
  fixture_->kill();
}

}  // namespace
}  // namespace orvelo
