// The screen mapping part of the Settings page: the picker rows' texts, the shared display choice
// with its refusals, the Identify row and its latch, and the per-touchscreen rows with their
// placeholders, status lines and the refusal after a display change.

#include "app/settings/ScreenMappingSection.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/identify/IdentifyPresenter.h"
#include "foundation/ManualMainQueue.h"
#include "settings/TouchSettings.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using MappingTexts = ScreenMappingTexts;
using MappingRejection = ManualSelectionOutcome::ManualRejection;

// The right frame starts at x = 1920, where the left one ends, so the two frames sit side by side
// with different sizes.
constexpr Rect kLeftFrame(0, 0, 1920, 1080);
constexpr Rect kRightFrame(1920, 0, 1280, 1024);

// Display 1 is "Studio" and display 2 is "Panel", in that order. The row tests rely on that order:
// the second drawn row stands for display identity 2.
DisplayTopology mappingTwoDisplays() {
  return testing::topology({testing::display(kLeftFrame, testing::displayIdentity(1), std::nullopt, "Studio"),
                            testing::display(kRightFrame, testing::displayIdentity(2), std::nullopt, "Panel")});
}

// The contact count is optional. Only an option that carries one gives a manufacturer rating line;
// the other options here leave it out.
TouchscreenDisplayOption displayOption(TouchscreenDisplayTarget id, std::string name, std::int64_t number,
                                       std::optional<std::int64_t> contacts = std::nullopt) {
  return {.id = std::move(id), .name = std::move(name), .displayNumber = number,
          .manufacturerDeclaredMaximumContacts = contacts};
}

// A stable target names a display by its identity, unlike the numbered session targets built from
// a revision.
TouchscreenDisplayTarget stableTarget(unsigned number) {
  return TouchscreenDisplayTarget::stable(testing::displayIdentity(number));
}

// The page as one touchscreen of the fake coordinator sees it, with real settings and a real
// Identify presenter on fake windows.
struct ScreenMappingRig {
  // The fake coordinator holds the topology, options, outcomes and flags that the section reads,
  // and it records every selection and binding call it receives.
  testing::FakeUiCoordinator coordinator;
  CoordinatorStatus state;
  // An in-memory store gives each rig fresh settings, so the rotation starts at 0 and no display
  // is stored until a test selects one.
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  std::shared_ptr<testing::FakeWindowSystem> windows = std::make_shared<testing::FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  // The presenter reads the topology through this lambda at each use, so later changes to
  // coordinator.topology reach it as well.
  std::shared_ptr<IdentifyPresenter> identify =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return coordinator.topology; });
  // The view state outlives single calls: it keeps the selection and binding messages and the
  // topology snapshot that later choices are checked against.
  std::shared_ptr<SettingsPageViewState> view = std::make_shared<SettingsPageViewState>();

  // The default rig is connected, with a detected touchscreen, over two displays. Together with
  // the fake's own defaults, this is the idle case in which the shared mapping may change.
  ScreenMappingRig() {
    coordinator.topology = mappingTwoDisplays();
    state.connection.isConnected = true;
    state.connection.hasDetectedTouchscreen = true;
  }
  // The context is built anew for each call and takes `state` by reference, so a change a test
  // makes between calls is seen by the next one.
  SettingsPageContext context() {
    return {coordinator, state, settings.get(), identify.get(), nullptr, view};
  }
};

TEST(ScreenMappingRowLabel, NamesEachKindOfPickerRow) {
  const auto topology = mappingTwoDisplays();
  // Only display 1 has an option. Every other row has to fall back to its position in the topology
  // and that display's name, or to plain "Display" when the position is out of range.
  const std::vector<TouchscreenDisplayOption> options{displayOption(stableTarget(1), "Studio", 1)};
  const struct {
    DisplayPickerToken token;
    std::string expected;
  } cases[] = {
      {DisplayPickerToken::connectedIdentified(testing::displayIdentity(1), 0), "Display 1 · Studio"},
      {DisplayPickerToken::connectedUnidentified(1), "2. Panel"},  // no option numbered 2
      {DisplayPickerToken::connectedUnidentified(5), "Display"},
      {DisplayPickerToken::duplicateDisabled(testing::displayIdentity(2), 1), "2. Panel · Shared display ID"},
      {DisplayPickerToken::duplicateDisabled(testing::displayIdentity(2), 7), "Display · Shared display ID"},
      {DisplayPickerToken::unavailableStored(testing::displayIdentity(9)), "Stored display — not connected"},
      {DisplayPickerToken::waitingForDisplay(), "Waiting for the display layout"},
  };
  // The expected text is streamed with each check, so a failure names the row kind that went
  // wrong.
  for (const auto& c : cases) EXPECT_EQ(rowLabel(c.token, topology, options), c.expected) << c.expected;
}

TEST(ScreenMappingTextLines, ContactRatingAndBindingRefusalReasons) {
  // One contact uses the singular "point"; ten use "points".
  EXPECT_EQ(manufacturerContactRating(1), "Manufacturer rating: 1 touch point");
  EXPECT_EQ(manufacturerContactRating(10), "Manufacturer rating: 10 touch points");

  // Each case switches off one more flag than the case before it. The first flag still set picks
  // the reason: the touch check, then calibration, then a finger down, and otherwise the
  // connection advice. The reason follows the given prefix after a space.
  const struct {
    bool wizard, calibrating, touching;
    const char* expected;
  } cases[] = {
      {true, true, true, "Base. Finish the touch check and try again."},
      {false, true, true, "Base. Close calibration and try again."},
      {false, false, true, "Base. Lift your fingers, then try again."},
      {false, false, false, "Base. Check that the touchscreen and display are still connected, then try again."},
  };
  for (const auto& c : cases) {
    ScreenMappingRig rig;
    rig.state.setupCheck.active = c.wizard;
    rig.state.calibration.active = c.calibrating;
    rig.coordinator.activeTouchSequence = c.touching;
    EXPECT_EQ(bindingChangeFailure(rig.context(), "Base."), c.expected);
  }
}

TEST(ScreenMappingShared, MappingChangesOnlyWhenNothingElseIsUnderWay) {
  const struct {
    const char* name;
    // Captureless lambdas convert to this plain function pointer, and each one changes a fresh rig
    // before the gate is read.
    void (*set)(ScreenMappingRig&);
    bool expected;
  } cases[] = {
      {"idle, touch seen", [](ScreenMappingRig&) {}, true},
      {"no touchscreen detected, no touch", [](ScreenMappingRig& r) { r.state.connection.hasDetectedTouchscreen = false; r.coordinator.observedTouchInput = false; }, true},
      {"detected without touch input", [](ScreenMappingRig& r) { r.coordinator.observedTouchInput = false; }, false},
      {"touch under way", [](ScreenMappingRig& r) { r.coordinator.activeTouchSequence = true; }, false},
      {"calibrating", [](ScreenMappingRig& r) { r.state.calibration.active = true; }, false},
      {"setup check", [](ScreenMappingRig& r) { r.state.setupCheck.active = true; }, false},
      {"mode check", [](ScreenMappingRig& r) { r.state.capture.checkingTouchMode = true; }, false},
  };
  for (const auto& c : cases) {
    ScreenMappingRig rig;
    c.set(rig);
    // A touchscreen that was detected but never sent touch input closes the gate. When nothing is
    // detected and no touch was seen, the gate stays open.
    EXPECT_EQ(canChangeSharedMapping(rig.context()), c.expected) << c.name;
    // The rotation follows the same gate: a refused choice is dropped.
    chooseSharedRotation(rig.context(), 90);
    // A refused rotation leaves the default 0 in the settings, and an allowed one stores 90.
    EXPECT_EQ(rig.settings->touchRotation.get(), c.expected ? 90 : 0) << c.name;
  }
}

TEST(ScreenMappingShared, ControlsListEveryRowAndDisableThoseWithoutASelection) {
  ScreenMappingRig rig;
  // Only the first option carries a contact count (10). That count becomes the rating while
  // display 1 is the effective selection.
  rig.coordinator.bindingDisplayOptions = {displayOption(stableTarget(1), "Studio", 1, 10), displayOption(stableTarget(2), "Panel", 2)};
  rig.settings->selectDisplay(testing::displayIdentity(1), 0);
  // The stored choice and the coordinator's effective selection agree here, so the first row is
  // both selected and enabled.
  rig.coordinator.effectiveSelection = {testing::displayIdentity(1), 0};
  auto controls = sharedMappingControls(rig.context());
  ASSERT_EQ(controls.rows.size(), 2u);
  EXPECT_EQ(controls.rows[0].label, "Display 1 · Studio");
  EXPECT_TRUE(controls.rows[0].enabled);
  EXPECT_TRUE(controls.pickerEnabled);
  EXPECT_FALSE(controls.showsSlideHint);
  EXPECT_EQ(controls.rating, "Manufacturer rating: 10 touch points");
  EXPECT_TRUE(controls.showsIdentify);

  // A stored display that is gone stays listed, disabled; the hint asks for touch first.
  rig.settings->selectDisplay(testing::displayIdentity(9), 0);
  // Without observed touch input the picker is disabled, the slide hint replaces it, and the
  // Identify row hides.
  rig.coordinator.observedTouchInput = false;
  controls = sharedMappingControls(rig.context());
  EXPECT_TRUE(std::ranges::any_of(controls.rows, [](const auto& row) {
    return row.label == MappingTexts::kStoredNotConnected && !row.enabled;
  }));
  EXPECT_FALSE(controls.pickerEnabled);
  EXPECT_TRUE(controls.showsSlideHint);
  EXPECT_FALSE(controls.showsIdentify);

  // No displays: no picker and no rating.
  rig.coordinator.topology = testing::topology({});
  controls = sharedMappingControls(rig.context());
  EXPECT_TRUE(controls.rows.empty());
  EXPECT_EQ(controls.rating, std::nullopt);
}

TEST(ScreenMappingShared, EachOutcomeOfTheChoiceSetsItsMessage) {
  const struct {
    ManualSelectionOutcome outcome;
    std::optional<std::string_view> message;
  } cases[] = {
      {ManualSelectionOutcome::accepted(), std::nullopt},
      {ManualSelectionOutcome::acceptedIdentical(), std::nullopt},
      {ManualSelectionOutcome::rejected(MappingRejection::unsupportedLoadMode), MappingTexts::kNewerVersion},
      {ManualSelectionOutcome::rejected(MappingRejection::invalidSelection), MappingTexts::kChoiceNotSaved},
      {ManualSelectionOutcome::rejected(MappingRejection::casLost), MappingTexts::kChoiceNotSaved},
  };
  for (const auto& c : cases) {
    ScreenMappingRig rig;
    // The message is seeded first, so the test also checks that both accepted outcomes clear an
    // earlier message rather than leave it in place.
    rig.view->sharedDisplaySelectionMessage = "earlier";
    rig.coordinator.manualOutcome = c.outcome;
    const auto drawn = sharedMappingControls(rig.context());
    // The second row stands for display 2. Its token is the one sent to the coordinator.
    chooseSharedDisplay(rig.context(), drawn, drawn.rows[1].token);
    // One manual selection is recorded even for the rejected outcomes: the refusal comes back from
    // the coordinator and is not decided up front.
    ASSERT_EQ(rig.coordinator.manualSelections.size(), 1u);
    EXPECT_EQ(rig.coordinator.manualSelections[0].identity, testing::displayIdentity(2));
    EXPECT_EQ(rig.view->sharedDisplaySelectionMessage, c.message);
  }
}

TEST(ScreenMappingShared, AChoiceAgainstAnOldLayoutIsRefusedAndTheSnapshotRenewed) {
  ScreenMappingRig rig;
  const auto drawn = sharedMappingControls(rig.context());
  // The layout drops display 2 after the controls were drawn, so the drawn second row now points
  // at a display that is gone.
  rig.coordinator.topology = testing::topology({testing::display(kLeftFrame, testing::displayIdentity(1))});
  chooseSharedDisplay(rig.context(), drawn, drawn.rows[1].token);
  EXPECT_TRUE(rig.coordinator.manualSelections.empty());
  EXPECT_EQ(rig.view->sharedDisplaySelectionMessage, MappingTexts::kLayoutChanged);
  // The refusal also takes the current topology into the view, so the next draw and choice work
  // against the new layout.
  EXPECT_EQ(rig.view->observedTopology, rig.coordinator.topology);

  // While the mapping may not change, nothing happens at all.
  rig.view->sharedDisplaySelectionMessage.reset();
  rig.state.setupCheck.active = true;
  // The check for whether a change is allowed comes before the layout and token checks: no
  // selection is sent and no message is set.
  chooseSharedDisplay(rig.context(), sharedMappingControls(rig.context()), drawn.rows[0].token);
  EXPECT_TRUE(rig.coordinator.manualSelections.empty());
  EXPECT_EQ(rig.view->sharedDisplaySelectionMessage, std::nullopt);

  // A row that stands for no selection (the stored display that is gone) applies nothing.
  rig.state.setupCheck.active = false;
  rig.settings->selectDisplay(testing::displayIdentity(9), 0);
  const auto withGone = sharedMappingControls(rig.context());
  // The only disabled row is the stored display 9 that is not connected. Its token stands for no
  // selection.
  const auto gone = std::ranges::find_if(withGone.rows, [](const auto& row) { return !row.enabled; });
  ASSERT_NE(gone, withGone.rows.end());
  chooseSharedDisplay(rig.context(), withGone, gone->token);
  EXPECT_TRUE(rig.coordinator.manualSelections.empty());
}

TEST(ScreenMappingIdentify, RowShowsWhileConnectedOrOnceOfferedAndStays) {
  ScreenMappingRig rig;
  rig.state.connection.isConnected = false;
  // Disconnected, with nothing pending, a latch offers nothing, and the affordance stays empty.
  latchIdentifyOffered(rig.context());
  EXPECT_TRUE(identifyAffordance(rig.context()).empty);

  // A live connection alone shows the row, before anything has been latched.
  rig.state.connection.isConnected = true;
  auto affordance = identifyAffordance(rig.context());
  EXPECT_TRUE(affordance.showsRow);
  EXPECT_EQ(affordance.prompt, MappingTexts::kNotSure);
  EXPECT_EQ(affordance.button, MappingTexts::kIdentify);

  // A pending confirmation latches the row: it stays after the pending state and the connection end.
  // The page latches on every draw: only the first latch is announced, or each draw would ask for
  // the next.
  int announcements = 0;
  // The handler counts each announcement of a change to the presenter's ever-offered latch.
  const auto heard = rig.identify->everOffered().subscribeWillChange([&announcements] { ++announcements; });
  rig.state.connection.isConnected = false;
  rig.state.routing.identify.pendingAvailable = true;
  latchIdentifyOffered(rig.context());
  // The second latch while still pending must add no announcement.
  latchIdentifyOffered(rig.context());
  EXPECT_EQ(announcements, 1);
  rig.state.routing.identify.pendingAvailable = false;
  // Latching again after the pending state ends keeps the row, even though the connection is still
  // down.
  latchIdentifyOffered(rig.context());
  affordance = identifyAffordance(rig.context());
  EXPECT_TRUE(affordance.showsRow);
  EXPECT_EQ(affordance.prompt, MappingTexts::kNotSure);
}

TEST(ScreenMappingIdentify, AStatusAloneShowsWithoutTheRow) {
  ScreenMappingRig rig;
  rig.state.connection.isConnected = false;
  // The fake's next attempt reports that no touchscreen is active for identifying, which turns
  // into a status line.
  rig.coordinator.nextAttempt = IdentifyAttempt::unavailable(IdentifyUnavailable::noActiveAuthority);
  startIdentify(rig.context());
  const auto affordance = identifyAffordance(rig.context());
  EXPECT_FALSE(affordance.empty);
  EXPECT_FALSE(affordance.showsRow);
  // The status shows on its own: the row stays hidden because nothing connected or latched offered
  // it.
  EXPECT_EQ(affordance.status, IdentifyPresenter::kNoActiveTouchscreen);
}

// ---- Per-touchscreen bindings ----

TouchscreenScreenBinding touchscreenBinding(std::uint64_t token, std::string name,
                                            std::optional<TouchscreenDisplayTarget> target) {
  // A binding with no target is an unbound touchscreen.
  return {.id = DeviceConnectionToken{token}, .name = std::move(name), .target = std::move(target)};
}

TEST(ScreenMappingBindings, InstructionAndTheTextForNoOptions) {
  ScreenMappingRig rig;
  rig.state.routing.bindings = {touchscreenBinding(1, "Left", std::nullopt)};
  auto section = deviceBindingsSection(rig.context());
  // A single binding gets the one-binding instruction. The display numbers button is shown but
  // disabled here.
  EXPECT_EQ(section.instruction, MappingTexts::kOneBinding);
  EXPECT_EQ(section.emptyOptionsText, MappingTexts::kNoSelectableDisplays);
  EXPECT_TRUE(section.showsDisplayNumbers);
  EXPECT_FALSE(section.displayNumbersEnabled);

  // The second binding has an empty name. Its row title falls back to its position plus one and a
  // generic "Touchscreen".
  rig.state.routing.bindings.push_back(touchscreenBinding(2, "", std::nullopt));
  rig.coordinator.topology = testing::topology({});
  // An empty topology turns the no-options text into the waiting message and hides the display
  // numbers button.
  section = deviceBindingsSection(rig.context());
  EXPECT_EQ(section.instruction, MappingTexts::kSeveralBindings);
  EXPECT_EQ(section.emptyOptionsText, MappingTexts::kWaitingForPicture);
  EXPECT_FALSE(section.showsDisplayNumbers);
  EXPECT_EQ(section.rows[1].title, "2. Touchscreen");
}

// Bound to the offered display 1, with the status flags in the order the status table reads them.
TouchscreenScreenBinding flaggedBinding(bool reconfirm, bool sharedIdentity, bool sessionOnly, bool portBound) {
  // Every flagged binding targets stable display 1, which the cases offer, so only the flags
  // decide its status.
  auto binding = touchscreenBinding(1, "T", stableTarget(1));
  binding.needsReconfirmation = reconfirm;
  binding.sharesControllerIdentity = sharedIdentity;
  binding.isSessionOnly = sessionOnly;
  binding.isPortBound = portBound;
  return binding;
}

TEST(ScreenMappingBindings, PlaceholderAndStatusByTheBindingsTarget) {
  const Uuid revision = Uuid::random();
  const auto offeredSession = TouchscreenDisplayTarget::session(7, revision);
  const struct {
    const char* name;
    TouchscreenScreenBinding binding;
    std::optional<std::string_view> placeholder;
    std::optional<std::string_view> status;
  } cases[] = {
      {"unbound", touchscreenBinding(1, "T", std::nullopt), MappingTexts::kChooseDisplay, std::nullopt},
      {"session target gone", touchscreenBinding(1, "T", TouchscreenDisplayTarget::session(3, revision)),
       MappingTexts::kChooseAgain, MappingTexts::kSessionTarget},
      {"saved display gone", touchscreenBinding(1, "T", stableTarget(9)), MappingTexts::kSavedUnavailable, std::nullopt},
      {"offered session target", touchscreenBinding(1, "T", offeredSession), std::nullopt, MappingTexts::kSessionTarget},
      {"offered, reconfirm first", flaggedBinding(true, true, false, false), std::nullopt, MappingTexts::kNeedsReconfirmation},
      {"shared identity", flaggedBinding(false, true, true, false), std::nullopt, MappingTexts::kSharedIdentity},
      {"session only", flaggedBinding(false, false, true, true), std::nullopt, MappingTexts::kSessionOnly},
      {"port bound", flaggedBinding(false, false, false, true), std::nullopt, MappingTexts::kPortBound},
  };
  for (const auto& c : cases) {
    ScreenMappingRig rig;
    // The offered session target has an empty name. It is listed as "This session" with its
    // display number, as in the expected labels below.
    rig.coordinator.bindingDisplayOptions = {displayOption(stableTarget(1), "Studio", 1), displayOption(offeredSession, "", 2)};
    rig.state.routing.bindings = {c.binding};
    const auto row = deviceBindingsSection(rig.context()).rows.at(0);
    std::vector<std::string> labels;
    for (const auto& choice : row.choices) labels.push_back(choice.label);
    const auto expectedOptions = std::vector<std::string>{"Display 1 · Studio", "Display 2 · This session"};
    // A target that is not offered gets a disabled placeholder first. The placeholder carries the
    // binding's own target, which gives three choices, no offered target and no calibration entry.
    if (c.placeholder) {
      ASSERT_EQ(labels.size(), 3u) << c.name;
      EXPECT_EQ(labels[0], *c.placeholder) << c.name;
      EXPECT_FALSE(row.choices[0].enabled) << c.name;
      EXPECT_EQ(row.choices[0].target, c.binding.target) << c.name;
      EXPECT_FALSE(row.targetOffered) << c.name;
      EXPECT_EQ(row.calibration, std::nullopt) << c.name;
    } else {
      // An offered target lists only the two real options and no placeholder.
      EXPECT_EQ(labels, expectedOptions) << c.name;
      EXPECT_TRUE(row.targetOffered) << c.name;
    }
    EXPECT_EQ(row.status, c.status) << c.name;
  }
}

TEST(ScreenMappingBindings, RowWithoutTouchInputAndTheLastTouchedOne) {
  ScreenMappingRig rig;
  rig.coordinator.topology = testing::topology({testing::display(kLeftFrame, testing::displayIdentity(1))});
  // One offered display with a single contact makes both the unnumbered label and the singular
  // rating below.
  rig.coordinator.bindingDisplayOptions = {displayOption(stableTarget(1), "", 1, 1)};
  // Touchscreen 2 has no observed touch input, so its row can only show the slide hint.
  rig.coordinator.observedTouchInputOf[DeviceConnectionToken{2}] = false;
  rig.state.routing.bindings = {touchscreenBinding(1, "Left", stableTarget(1)),
                                         touchscreenBinding(2, "Right", std::nullopt)};
  rig.state.connection.lastTouchedController = DeviceConnectionToken{1};
  auto section = deviceBindingsSection(rig.context());
  const auto& touched = section.rows[0];
  EXPECT_TRUE(touched.lastTouched);
  EXPECT_TRUE(touched.pickerEnabled);
  EXPECT_FALSE(touched.showsSlideHint);
  // With one display in the topology, the option label leaves out the display's name part.
  EXPECT_EQ(touched.choices.back().label, "Display 1");  // one display: not numbered
  EXPECT_EQ(touched.rating, "Manufacturer rating: 1 touch point");
  // Only the bound row that was touched last offers calibration here.
  ASSERT_TRUE(touched.calibration.has_value());
  const auto& untouched = section.rows[1];
  EXPECT_FALSE(untouched.lastTouched);
  EXPECT_FALSE(untouched.pickerEnabled);
  EXPECT_TRUE(untouched.showsSlideHint);

  // A missing permission or a running mode check says why instead of the hint.
  rig.state.capture.checkingTouchMode = true;
  // A running mode check removes the hint, and so does a missing permission below.
  EXPECT_FALSE(deviceBindingsSection(rig.context()).rows[1].showsSlideHint);
  rig.state.capture.checkingTouchMode = false;
  rig.state.permissions.required = TouchSetupPermission::accessibility;
  EXPECT_FALSE(deviceBindingsSection(rig.context()).rows[1].showsSlideHint);

  // A choice for a touchscreen without touch input is dropped; its rotation is not.
  chooseBindingDisplay(rig.context(), section, untouched, stableTarget(1));
  chooseBindingDisplay(rig.context(), section, touched, std::nullopt);  // the placeholder
  chooseBindingRotation(rig.context(), section, untouched, 90);         // nothing to turn yet
  // The rotation for the unbound row has nothing to turn, so none of the three calls reached the
  // coordinator.
  EXPECT_TRUE(rig.coordinator.bindingCalls.empty());
  chooseBindingRotation(rig.context(), section, touched, 270);
  ASSERT_EQ(rig.coordinator.bindingCalls.size(), 1u);
  EXPECT_EQ(rig.coordinator.bindingCalls[0].rotation, 270);
  // The rotation is sent with the row's current target, stable display 1.
  EXPECT_EQ(rig.coordinator.bindingCalls[0].target, stableTarget(1));
}

TEST(ScreenMappingBindings, ARefusalAfterADisplayChangeRenewsTheSnapshotForTheNextChoice) {
  ScreenMappingRig rig;
  rig.coordinator.bindingDisplayOptions = {displayOption(stableTarget(1), "Studio", 1), displayOption(stableTarget(2), "Panel", 2)};
  rig.state.routing.bindings = {touchscreenBinding(1, "Left", std::nullopt)};
  const auto before = rig.coordinator.topology;
  const auto after = testing::topology({testing::display(kLeftFrame, testing::displayIdentity(1))});
  // The binding is refused, and the fake swaps in the one-display topology as it answers, as if
  // the displays changed during the call.
  rig.coordinator.bindingSucceeds = false;
  rig.coordinator.displaysAfterBinding = after;
  auto section = deviceBindingsSection(rig.context());
  chooseBindingDisplay(rig.context(), section, section.rows[0], stableTarget(2));
  // The call carried the snapshot the section was drawn with. The refusal then renews the view's
  // snapshot to the new topology.
  EXPECT_EQ(rig.coordinator.bindingCalls.at(0).observedTopology, before);
  EXPECT_EQ(rig.view->bindingMessage, MappingTexts::kDisplaysChanged);
  EXPECT_EQ(rig.view->observedTopology, after);

  // The next choice is made against the renewed snapshot; refused again without a change, the
  // reason follows the state.
  rig.state.setupCheck.active = true;
  section = deviceBindingsSection(rig.context());
  // The section is drawn from the renewed snapshot, so the next call sends `after` and no longer
  // reports a display change.
  EXPECT_EQ(section.topology, after);
  chooseBindingDisplay(rig.context(), section, section.rows[0], stableTarget(1));
  EXPECT_EQ(rig.coordinator.bindingCalls.at(1).observedTopology, after);
  EXPECT_EQ(rig.view->bindingMessage, "The display choice could not be saved. Finish the touch check and try again.");

  rig.coordinator.bindingSucceeds = true;
  chooseBindingDisplay(rig.context(), section, section.rows[0], stableTarget(1));
  // A successful binding clears the earlier message.
  EXPECT_EQ(rig.view->bindingMessage, std::nullopt);
}

TEST(ScreenMappingBindings, ShowDisplayNumbersRenewsTheSnapshotAndBadgesTheOfferedDisplays) {
  ScreenMappingRig rig;
  rig.windows->screenList = {{kLeftFrame, kLeftFrame, 1, "left"}, {kRightFrame, kRightFrame, 1, "right"}};
  // The snapshot is emptied first to show that showDisplayNumbers renews it from the coordinator.
  rig.view->observedTopology = testing::topology({});
  rig.coordinator.bindingDisplayOptions = {displayOption(stableTarget(2), "Panel", 2)};
  showDisplayNumbers(rig.context());
  EXPECT_EQ(rig.view->observedTopology, rig.coordinator.topology);
  EXPECT_EQ(rig.coordinator.optionQueries.back(), rig.coordinator.topology);
  // Only display 2 is offered, so one number window opens even though the fake lists two screens.
  EXPECT_EQ(rig.identify->numberWindows().size(), 1u);
}

}  // namespace
}  // namespace orvelo
