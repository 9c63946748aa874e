/*
 * Checks how SupportDiagnosticPackage is built, rendered and updated. A package comes from
 * create(), taking an app version, two permission flags, an optional manager open status,
 * interfaces and a clock; renderJSON() is then parsed back and compared as JSON. The cases cover
 * which keys appear, sorted key order, and how solidi are escaped. They also cover the gesture
 * summary drawn from TouchSettings and the two update paths: replacing mode candidates on a single
 * touchscreen, and copying the touch-check fields from another package. Each check goes through a
 * full render, so encoding, ordering and omission are all exercised together.
 */
#include "diagnostics/SupportDiagnosticPackage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagnostics/DiagnosticFixtures.h"
#include "foundation/Clock.h"
#include "foundation/JsonCoding.h"
#include "foundation/KeyValueStore.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

using Package = SupportDiagnosticPackage;
using Interface = Package::Interface;
using Candidate = DiagnosticSnapshot::DeviceModeCandidate;

// Accessibility is always passed as true and input monitoring as false, and later checks of those
// two keys depend on that. The FakeClock fixes the capture time so capturedAt can be compared as
// an exact string.
Package freshPackage(std::optional<std::int32_t> managerOpenStatus = std::nullopt, std::vector<Interface> interfaces = {}) {
  const FakeClock clock;
  return Package::create("1.4 (212)", true, false, managerOpenStatus, std::move(interfaces), clock);
}

// A failed render is recorded as a non-fatal expectation and gives an empty string, so text()
// itself returns normally instead of stopping the test at this point.
std::string text(const Package& package) {
  const auto bytes = package.renderJSON();
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

json::Json document(const Package& package) { return *json::parse(text(package)); }

std::vector<std::string> packageKeys(const json::Json& object) { return testing::jsonKeys(object); }

// Passing nullopt leaves the interface with no touch record, which the mode-candidate cases need.
// Any vector, even an empty one, produces a touch record whose deviceModeCandidates holds exactly
// that vector.
Interface touchscreen(std::optional<std::vector<Candidate>> candidates) {
  Interface interface{.id = Uuid::random(), .role = Interface::Role::touchscreen, .state = Interface::State::captured};
  if (candidates) {
    auto snapshot = testing::freshSnapshot();
    snapshot.deviceModeCandidates = std::move(candidates);
    interface.touch = Package::Touch::fromSnapshot(snapshot);
  }
  return interface;
}

// Interfaces built here never have a touch record and are in the discovered state, so they act as
// bystanders next to touchscreens.
Interface other(Interface::Role role) {
  return Interface{.id = Uuid::random(), .role = role, .state = Interface::State::discovered};
}

// Each expected key list is already in sorted order, because the rendered object's keys come out
// sorted. managerOpenStatus appears only when a status was given.
TEST(SupportDiagnosticPackage, FreshPackageWritesExactlyTheFieldsGivenAtCreation) {
  struct Case {
    const char* name;
    std::optional<std::int32_t> openStatus;
    std::vector<std::string> keys;
  };
  // The second status is a raw 32-bit pattern cast to a signed integer; it must be written back as
  // that same signed value.
  const std::vector<Case> cases = {
      {"manager never opened", std::nullopt,
       {"accessibilityGranted", "appVersion", "capturedAt", "inputMonitoringGranted", "interfaces", "packageID",
        "schemaVersion"}},
      {"manager open refused", static_cast<std::int32_t>(0xE00002E2),
       {"accessibilityGranted", "appVersion", "capturedAt", "inputMonitoringGranted", "interfaces",
        "managerOpenStatus", "packageID", "schemaVersion"}},
  };
  for (const auto& c : cases) {
    const auto package = freshPackage(c.openStatus);
    const auto written = document(package);
    EXPECT_EQ(packageKeys(written), c.keys) << c.name;
    EXPECT_EQ(written["schemaVersion"], 1) << c.name;
    EXPECT_EQ(written["interfaces"], json::Json::array()) << c.name;
    EXPECT_EQ(written["capturedAt"], "2027-01-15T08:00:00Z") << c.name;
    EXPECT_EQ(written["packageID"], package.packageID().toString()) << c.name;
    EXPECT_EQ(written["accessibilityGranted"], true) << c.name;
    EXPECT_EQ(written["inputMonitoringGranted"], false) << c.name;
    if (c.openStatus) {
      EXPECT_EQ(written["managerOpenStatus"], *c.openStatus) << c.name;
    }
  }

  // Two packages made with the same arguments and clock still get different package IDs, so the ID
  // cannot come from those inputs.
  const auto first = freshPackage();
  const auto second = freshPackage();
  EXPECT_NE(first.packageID(), second.packageID());
  EXPECT_EQ(second.schemaVersion(), 1);
}

// An optional that holds false is written as false. An optional left empty, such as
// touchListenerRefreshed, gets no key at all.
TEST(SupportDiagnosticPackage, AnOptionalSetToFalseIsWrittenAndAnAbsentOneIsNot) {
  auto package = freshPackage();
  package.userReportedNoMultitouch = false;
  package.touchCheckOutcome = Package::TouchCheckOutcome::modeSubmissionFailed;
  package.alternateTouchParserMissingEvidence = Package::MissingTouchEvidence::staleHIDActivityOnly;
  package.outputPolicy = Package::OutputPolicy{.gesturesEnabled = true};

  // This render is taken before storesNotInUse is filled, so the checks of written further down
  // still describe the package as it was then.
  const auto written = document(package);
  EXPECT_EQ(written["userReportedNoMultitouch"], false);
  EXPECT_FALSE(written.contains("touchListenerRefreshed"));
  EXPECT_FALSE(written.contains("storesNotInUse")) << "left out while every store uses its file";
  package.storesNotInUse = {{"Learned devices", "could not be read (could not open: Permission denied)",
                             Package::StoreNotInUse::Effect::keptInMemory}};
  // Rendering again shows the new entry as an object whose keys are sorted and whose effect is
  // written as its case name.
  EXPECT_EQ(document(package)["storesNotInUse"],
            json::Json::array({json::Json{{"effect", "keptInMemory"},
                                          {"reason", "could not be read (could not open: Permission denied)"},
                                          {"store", "Learned devices"}}}));
  // Enum values are written as their case names, not as numbers.
  EXPECT_EQ(written["touchCheckOutcome"], "modeSubmissionFailed");
  EXPECT_EQ(written["alternateTouchParserMissingEvidence"], "staleHIDActivityOnly");
  // Every flag of the policy is written, false ones included.
  EXPECT_EQ(written["outputPolicy"],
            (json::Json{{"calibrationActive", false}, {"captureAllowedByPolicy", false}, {"gesturesEnabled", true},
                        {"inputMonitoringBlocked", false}, {"paused", false}, {"runtimeAccessibilityTrusted", false},
                        {"touchCheckActive", false}}));
}

// Records that encode in their own key order (the parser comparison inside a touch record) still
// come out sorted, and a solidus inside a string is escaped without changing the text it reads as.
TEST(SupportDiagnosticPackage, EmbeddedRecordsComeOutSortedAndSolidiEscaped) {
  // Manager open status 0 is given, so managerOpenStatus is written. The empty-candidate touch
  // record is then swapped for one built from the fully filled fixture.
  auto package = freshPackage(0, {touchscreen(std::vector<Candidate>{})});
  package.interfaces[0].touch = Package::Touch::fromSnapshot(testing::filledSnapshot());
  package.interfaces[0].passiveTouchProgress = Package::PassiveTouchProgress::waitingForLift;
  package.scrollContactBoundary = ScrollContactBoundaryEvidence{.mayBeginSubmissions = 2};
  package.displaySuggestion = Package::DisplaySuggestion{2, Package::DisplaySuggestion::Basis::documentedDisplayName};

  const auto written = text(package);
  // Output is pretty-printed with a two-space indent, starts with the alphabetically first key and
  // has no trailing newline.
  EXPECT_TRUE(written.starts_with("{\n  \"accessibilityGranted\": true,\n"));
  EXPECT_FALSE(written.ends_with("\n"));
  // In the raw text every slash of the link is escaped; no unescaped scheme separator remains
  // anywhere.
  EXPECT_NE(written.find(R"("url": "https:\/\/example.com\/t15\/manual.pdf")"), std::string::npos);
  EXPECT_EQ(written.find("https://"), std::string::npos);

  // The ordered parse keeps keys in the order they were written, so the shape check can report any
  // object, however deeply nested, whose keys are not sorted.
  const auto ordered = json::parseOrdered(written);
  ASSERT_TRUE(ordered.has_value());
  EXPECT_EQ(testing::jsonShapeFaults(*ordered).unsortedObjects, std::vector<std::string>{});

  const auto parsed = *json::parse(written);
  const auto& touch = parsed["interfaces"][0]["touch"];
  EXPECT_EQ(packageKeys(touch["parserComparison"]["rawStatistics"]),
            (std::vector<std::string>{"descriptorRejections", "disagreements", "planID", "planRevision",
                                      "reportsCompared", "wchRejections"}));
  // After a normal parse the escaped link reads as plain slashes again, so escaping does not
  // change the value.
  EXPECT_EQ(touch["catalogHints"][0]["sources"][0]["url"], "https://example.com/t15/manual.pdf");
  EXPECT_EQ(touch["connectionMode"], "Full Multi-touch");
  EXPECT_EQ(parsed["interfaces"][0]["passiveTouchProgress"], "waitingForLift");
  EXPECT_EQ(parsed["displaySuggestion"], (json::Json{{"basis", "documentedDisplayName"}, {"displayNumber", 2}}));
  EXPECT_EQ(parsed["scrollContactBoundary"]["mayBeginSubmissions"], 2);
}

// A fixed set of boolean settings plus the three-finger mode string is mapped into a
// GestureConfiguration. disabledActions() names the features that are off.
TEST(SupportDiagnosticPackage, GestureConfigurationReadsTheSettingsAndNamesWhatIsOff) {
  using Mode = Package::GestureConfiguration::ThreeFingerMode;
  struct Case {
    const char* name;
    std::function<void(TouchSettings&)> change;
    Mode mode;
    std::vector<std::string_view> disabled;
  };
  // allOn turns on the ten boolean settings but leaves threeFingerMode for each case to set.
  const auto allOn = [](TouchSettings& s) {
    for (auto* setting : {&s.enableTap, &s.enableDoubleTap, &s.enableDrag, &s.enableScroll, &s.enablePinch,
                          &s.enableRotate, &s.enableTwoFingerTap, &s.enableTwoFingerSwipe, &s.enableFourFingerSwipe,
                          &s.enableEdgeGestures}) {
      setting->set(true);
    }
  };
  // The mode string is matched exactly: "Swipe" maps to unrecognized, and an unrecognized mode
  // adds nothing to the disabled list. In the all-off case "Rotation" comes after "Edge gestures"
  // even though enableRotate is set earlier, so the list follows a fixed report order and not the
  // order of the settings. "Three-finger gestures" is listed only when the mode is off.
  const std::vector<Case> cases = {
      {"all on", [&](TouchSettings& s) {
         allOn(s);
         s.threeFingerMode.set("swipe");
       }, Mode::swipe, {}},
      {"another letter case is no mode", [&](TouchSettings& s) {
         allOn(s);
         s.threeFingerMode.set("Swipe");
       },
       Mode::unrecognized, {}},
      {"three fingers off", [&](TouchSettings& s) {
         allOn(s);
         s.threeFingerMode.set("off");
       }, Mode::off,
       {"Three-finger gestures"}},
      {"all off, in the report's order",
       [](TouchSettings& s) {
         for (auto* setting : {&s.enableTap, &s.enableDoubleTap, &s.enableDrag, &s.enableScroll, &s.enablePinch,
                               &s.enableRotate, &s.enableTwoFingerTap, &s.enableTwoFingerSwipe,
                               &s.enableFourFingerSwipe, &s.enableEdgeGestures}) {
           setting->set(false);
         }
         s.threeFingerMode.set("off");
       },
       Mode::off,
       {"Tap", "Double-click", "Drag", "Scroll", "Pinch zoom", "Two-finger secondary tap",
        "Two-finger navigation swipe", "Four-finger swipe", "Edge gestures", "Rotation", "Three-finger gestures"}},
      {"drag mode, pinch and edges off",
       [&](TouchSettings& s) {
         allOn(s);
         s.threeFingerMode.set("drag");
         s.enablePinch.set(false);
         s.enableEdgeGestures.set(false);
       },
       Mode::drag, {"Pinch zoom", "Edge gestures"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own in-memory store, so values set in one case cannot carry into the
    // next.
    TouchSettings settings{KeyValueStore::inMemory()};
    c.change(settings);
    const auto configuration = Package::GestureConfiguration::fromSettings(settings);
    EXPECT_EQ(configuration.threeFingerMode, c.mode) << c.name;
    EXPECT_EQ(configuration.disabledActions(), c.disabled) << c.name;
  }
}

// Candidates are replaced only when exactly one touchscreen is present and it has a touch record.
// In every other layout the whole rendered document must stay identical.
TEST(SupportDiagnosticPackage, ModeCandidatesChangeOnlyOnTheSoleTouchscreenWithATouchRecord) {
  // Builds a candidate with only the report ID, source and trial flag set; every other field keeps
  // its default.
  const auto candidate = [](std::uint8_t reportID, std::string source, bool selected) {
    Candidate c;
    c.reportID = reportID;
    c.source = std::move(source);
    c.selectedForTrial = selected;
    return c;
  };
  const std::vector<Candidate> earlier = {candidate(2, "descriptorField", false)};
  const std::vector<Candidate> replacement = {candidate(5, "learned", true)};
  struct Case {
    const char* name;
    std::vector<Interface> interfaces;
    std::vector<Candidate> given;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"one touchscreen beside other interfaces",
       {other(Interface::Role::companion), touchscreen(earlier), other(Interface::Role::relatedHID)},
       replacement,
       true},
      {"an empty list replaces earlier candidates", {touchscreen(earlier)}, {}, true},
      {"two touchscreens", {touchscreen(earlier), touchscreen(earlier)}, replacement, false},
      {"touchscreen without a touch record", {touchscreen(std::nullopt), other(Interface::Role::companion)},
       replacement, false},
      {"no touchscreen", {other(Interface::Role::companion)}, replacement, false},
  };
  for (const auto& c : cases) {
    auto package = freshPackage(std::nullopt, c.interfaces);
    // The document before the update is the baseline for both outcomes: unchanged, or changed in
    // just one field.
    const auto before = document(package);
    package.updateSoleTouchscreenModeCandidates(c.given);
    if (!c.changes) {
      EXPECT_EQ(document(package), before) << c.name;
      continue;
    }
    for (const auto& interface : package.interfaces) {
      if (interface.role != Interface::Role::touchscreen) continue;
      EXPECT_EQ(interface.touch->deviceModeCandidates, c.given) << c.name;
    }
    // The expected document is the baseline with only the touchscreen's deviceModeCandidates
    // patched. Any other change, such as an edit to a bystander interface, fails the comparison.
    auto expected = before;
    for (auto& written : expected["interfaces"]) {
      if (written["role"] == "touchscreen") written["touch"]["deviceModeCandidates"] = c.given;
    }
    EXPECT_EQ(document(package), expected) << c.name << ": nothing else changes";
  }
}

// preservingTouchCheck returns a copy of the base package in which exactly the nine touch-check
// fields come from the other package. A field that the other package lacks is removed, and every
// other field stays as it is in the base.
TEST(SupportDiagnosticPackage, PreservingTheTouchCheckTakesExactlyTheNineFieldsOfTheOther) {
  using Missing = Package::MissingTouchEvidence;
  const auto setTouchCheck = [](Package& p) {
    p.touchCheckOutcome = Package::TouchCheckOutcome::basicTouchOnly;
    p.touchCheckRecovery = Package::TouchCheckRecovery::originalModeUnconfirmed;
    p.touchCheckButtonSignal = Package::ButtonSignal::released;
    p.userReportedNoMultitouch = true;
    p.missingTouchEvidence = Missing::noHIDActivity;
    p.touchListenerRefreshed = false;
    p.alternateTouchParserTried = true;
    p.alternateTouchParserMissingEvidence = Missing::hidActivityWithoutContact;
    p.refreshedListenerMissingEvidence = Missing::inputSessionChanged;
  };
  const std::vector<std::string> touchCheckKeys = {
      "alternateTouchParserMissingEvidence", "alternateTouchParserTried", "missingTouchEvidence",
      "refreshedListenerMissingEvidence",    "touchCheckButtonSignal",    "touchCheckOutcome",
      "touchCheckRecovery",                  "touchListenerRefreshed",    "userReportedNoMultitouch"};

  // The two sides differ in open status, observed contact count, login item state and interfaces,
  // so any non-touch-check field taken from the wrong side would show up.
  auto mine = freshPackage(-1);
  mine.observedContactsForDisplaySelection = 2;
  mine.loginItemState = Package::LoginItemState::requiresApproval;
  auto withCheck = mine;
  setTouchCheck(withCheck);
  auto theirs = freshPackage(7, {touchscreen(std::nullopt)});
  theirs.observedContactsForDisplaySelection = 5;
  auto theirsWithCheck = theirs;
  setTouchCheck(theirsWithCheck);

  struct Case {
    const char* name;
    const Package& base;
    const Package& other;
    bool expectTouchCheck;
  };
  const std::vector<Case> cases = {
      {"other without check clears this one's", withCheck, theirs, false},
      {"other's check is copied in", mine, theirsWithCheck, true},
  };
  for (const auto& c : cases) {
    // The expectation starts from the base document, removes the nine keys, and copies each back
    // only if the other package has it.
    const auto result = document(c.base.preservingTouchCheck(c.other));
    auto expected = document(c.base);
    const auto others = document(c.other);
    for (const auto& key : touchCheckKeys) {
      expected.erase(key);
      if (others.contains(key)) expected[key] = others[key];
    }
    EXPECT_EQ(result, expected) << c.name;
    // The nine keys appear or disappear together: all present when the other package had a check,
    // none when it had none.
    for (const auto& key : touchCheckKeys) EXPECT_EQ(result.contains(key), c.expectTouchCheck) << c.name << " " << key;
  }
}

}  // namespace
}  // namespace orvelo
