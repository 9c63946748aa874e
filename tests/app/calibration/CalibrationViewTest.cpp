// The calibration overlay's model fed scripted calibration frames, and the calibration readiness
// gate's texts and button.

#include "app/calibration/CalibrationView.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/calibration/CalibrationReadinessView.h"
#include "support/FakeUiCoordinator.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using Buttons = CalibrationView::ResultButtons;
using Raw = CalibrationCaptureMachine::RawPoint;

// A 1280 x 800 display whose touchscreen reports raw positions in proportion: the targets 80
// points in from the edges, and the centre.
constexpr Rect kScreen(0, 0, 1280, 800);
// Each target's raw position is its share of 32767, rounded. 80 of 1280 gives 2048, 80 of 800
// gives 3277, 1200 of 1280 gives 30719, 720 of 800 gives 29490, and the centre at 640 by 400 gives
// 16384 on both axes.
constexpr Raw kTopLeft{2048, 3277};
constexpr Raw kTopRight{30719, 3277};
constexpr Raw kBottomLeft{2048, 29490};
constexpr Raw kBottomRight{30719, 29490};
constexpr Raw kCentre{16384, 16384};

// Owns a calibration view wired to fakes. The window presence records closing, and the save
// callback records each corner set and answers with saveAnswer. The coordinator is marked active
// first because refresh closes the view once calibration is inactive.
struct Overlay {
  FakeUiCoordinator coordinator;
  bool closed = false;
  std::vector<CalibrationCorners> saves;
  bool saveAnswer = true;
  std::unique_ptr<CalibrationView> view;

  Overlay() {
    coordinator.update([&](CoordinatorStatus& s) { s.calibration.active = true; });
    view = std::make_unique<CalibrationView>(
        WindowPresence{.read = [this] { return !closed; }, .close = [this] { closed = true; }}, coordinator, false,
        [this](const CalibrationCorners& corners) {
          saves.push_back(corners);
          return saveAnswer;
        },
        kScreen);
  }
  // Sends one contact with a point, then a frame with zero contacts. The touch captures the
  // current target and the lift moves on; the scripted frames show the step changing only on the
  // lift.
  void tap(Raw point) {
    view->handleCalibrationFrame(1, point);
    view->handleCalibrationFrame(0, std::nullopt);
  }
  void cornersAt(Raw a, Raw b, Raw c, Raw d) {
    for (const auto point : {a, b, c, d}) tap(point);
  }
  // Reduces the status line to its text, so it compares directly with the expected strings.
  std::optional<std::string> status() const {
    const auto line = view->statusLine();
    return line ? std::optional(line->text) : std::nullopt;
  }
};

// One scripted frame and the state expected right after it; name labels any failure.
struct Frame {
  const char* name;
  std::int64_t contacts;
  std::optional<Raw> point;
  std::int64_t step;
  std::optional<std::string_view> status;
  Buttons buttons;
};

// Feeds the frames in order and checks step, status text and result buttons after each one, so a
// wrong transition is reported at the frame that caused it.
void play(Overlay& overlay, std::initializer_list<Frame> frames) {
  for (const auto& frame : frames) {
    overlay.view->handleCalibrationFrame(frame.contacts, frame.point);
    EXPECT_EQ(overlay.view->step(), frame.step) << frame.name;
    EXPECT_EQ(overlay.status(), frame.status ? std::optional(std::string(*frame.status)) : std::nullopt) << frame.name;
    EXPECT_EQ(overlay.view->resultButtons(), frame.buttons) << frame.name;
  }
}

TEST(CalibrationView, AScriptedRunThroughRejectionsTheCentreCheckAndTheReview) {
  Overlay overlay;
  const auto hint = CalibrationView::kHint;
  // The first frames show that a multi-touch or an out-of-range raw position is refused without
  // leaving corner 0, and that lifting brings back the hint.
  play(overlay, {
                    {"two fingers without a point are a multi-touch", 2, std::nullopt, 0, CalibrationView::kMultiTouch, Buttons::none},
                    {"lifting re-arms the same corner", 0, std::nullopt, 0, hint, Buttons::none},
                    {"a raw position out of range", 1, Raw{32768, 100}, 0, CalibrationView::kInvalidPosition, Buttons::none},
                    {"lifting again", 0, std::nullopt, 0, hint, Buttons::none},
                    {"top-left captured", 1, kTopLeft, 0, hint, Buttons::none},
                    {"lifted: top-right", 0, std::nullopt, 1, hint, Buttons::none},
                });
  EXPECT_EQ(overlay.view->dot(0), CalibrationView::Dot::captured);
  EXPECT_EQ(overlay.view->dot(1), CalibrationView::Dot::current);
  EXPECT_EQ(overlay.view->dot(2), CalibrationView::Dot::pending);
  // A captured point holds raw x, raw y, then the target's screen x and y, here 80 in from the
  // top-left.
  EXPECT_EQ(overlay.view->capturedPoints()[0], (std::vector<double>{2048, 3277, 80, 80}));
  for (const auto point : {kTopRight, kBottomLeft, kBottomRight}) overlay.tap(point);
  // After four valid corners a quality result exists and the centre marker is shown for the check.
  ASSERT_TRUE(overlay.view->quality());
  EXPECT_TRUE(overlay.view->quality()->isValid);
  EXPECT_TRUE(overlay.view->showsMarker());
  EXPECT_TRUE(overlay.view->cardAtTop());
  EXPECT_EQ(overlay.view->instruction(), "Tap the center marker");

  // Step 5 marks the centre as touched. A second finger before the lift turns a verified centre
  // into a mismatch. After the lift, only the centre retry is offered and further touches are
  // ignored.
  play(overlay, {
                    {"the centre lines up", 1, kCentre, 5, CalibrationView::kVerified, Buttons::none},
                    {"a second finger before lifting spoils it", 2, std::nullopt, 5, CalibrationView::kMismatch, Buttons::none},
                    {"lifted: retry buttons", 0, std::nullopt, 5, CalibrationView::kMismatch, Buttons::retryCentre},
                    {"the review ignores touches", 1, kCentre, 5, CalibrationView::kMismatch, Buttons::retryCentre},
                });
  EXPECT_FALSE(overlay.view->showsMarker());
  EXPECT_EQ(overlay.view->instruction(), "Review calibration");

  // tryCenterAgain reopens the centre check. Save is offered only once the verified touch is
  // lifted, and later multi-touch frames no longer change it.
  overlay.view->tryCenterAgain();
  play(overlay, {
                    {"the centre again", 1, kCentre, 5, CalibrationView::kVerified, Buttons::none},
                    {"lifted: save", 0, std::nullopt, 5, CalibrationView::kVerified, Buttons::save},
                    {"two fingers after the release change nothing", 2, std::nullopt, 5, CalibrationView::kVerified, Buttons::save},
                });
  // A refused save sets saveError and keeps the window open with save still offered. The second,
  // accepted save closes it, and both attempts reached the callback.
  overlay.saveAnswer = false;
  overlay.view->saveAndClose();
  EXPECT_TRUE(overlay.view->saveError());
  EXPECT_FALSE(overlay.closed);
  EXPECT_EQ(overlay.view->resultButtons(), Buttons::save);
  overlay.saveAnswer = true;
  overlay.view->saveAndClose();
  EXPECT_TRUE(overlay.closed);
  ASSERT_EQ(overlay.saves.size(), 2u);
  EXPECT_EQ(overlay.saves.back().size(), 4u);
  // The bottom-right corner pairs its raw position with 1280 - 80 and 800 - 80.
  EXPECT_EQ(overlay.saves.back()[3], (std::vector<double>{30719, 29490, 1200, 720}));
}

TEST(CalibrationView, AnInvalidCornerSetLocksTheCentreUntilACornerIsRedone) {
  Overlay overlay;
  // Four identical corners give an invalid quality. The step stays at 4, the centre is neither
  // shown nor accepted, and only retrying all corners is offered.
  overlay.cornersAt(kTopLeft, kTopLeft, kTopLeft, kTopLeft);
  ASSERT_TRUE(overlay.view->quality());
  EXPECT_FALSE(overlay.view->quality()->isValid);
  ASSERT_TRUE(overlay.view->warnings());
  EXPECT_TRUE(overlay.view->warnings()->invalid);
  play(overlay, {
                    {"touching the centre does nothing", 1, kCentre, 4, std::nullopt, Buttons::retryAll},
                    {"lifting neither", 0, std::nullopt, 4, std::nullopt, Buttons::retryAll},
                });
  EXPECT_FALSE(overlay.view->showsMarker());

  // A dot that is not green does nothing; a green one redoes from its corner.
  overlay.view->pressDot(1);
  // Pressing captured dot 1 redoes from that corner: corner 0 stays, while corners 1 to 3 and the
  // quality are cleared. Dot 3 is now pending, so its press is ignored.
  EXPECT_EQ(overlay.view->step(), 1);
  EXPECT_FALSE(overlay.view->quality());
  EXPECT_EQ(overlay.view->dot(0), CalibrationView::Dot::captured);
  for (const std::int64_t corner : {1, 2, 3}) EXPECT_TRUE(overlay.view->capturedPoints()[corner].empty()) << corner;
  overlay.view->pressDot(3);
  EXPECT_EQ(overlay.view->step(), 1);

  for (const auto point : {kTopRight, kBottomLeft, kBottomRight}) overlay.tap(point);
  EXPECT_EQ(overlay.view->step(), 4);
  // resetCalibration returns to corner 0, making the first dot current and every other dot
  // pending.
  overlay.view->resetCalibration();
  EXPECT_EQ(overlay.view->step(), 0);
  for (const std::int64_t corner : {0, 1, 2, 3}) EXPECT_EQ(overlay.view->dot(corner), corner == 0 ? CalibrationView::Dot::current : CalibrationView::Dot::pending);
}

TEST(CalibrationView, RetryingACornerClearsTheVerificationAndTheSaveError) {
  Overlay overlay;
  // A full run plus a centre tap, then a refused save, leaves a save error to clear.
  overlay.cornersAt(kTopLeft, kTopRight, kBottomLeft, kBottomRight);
  overlay.tap(kCentre);
  overlay.saveAnswer = false;
  overlay.view->saveAndClose();
  ASSERT_TRUE(overlay.view->saveError());
  // retryCorner(2) clears the verification and the save error and returns to corner 2, while
  // earlier corners stay captured. Index 4 is past the corners and leaves the step alone.
  overlay.view->retryCorner(2);
  EXPECT_FALSE(overlay.view->saveError());
  EXPECT_FALSE(overlay.view->verificationPassed());
  EXPECT_FALSE(overlay.view->verificationReleased());
  EXPECT_EQ(overlay.view->step(), 2);
  EXPECT_EQ(overlay.view->dot(1), CalibrationView::Dot::captured);
  overlay.view->retryCorner(4);
  EXPECT_EQ(overlay.view->step(), 2);
}

TEST(CalibrationView, FramesArriveFromTheCoordinatorAndTheEndOfTheSessionCloses) {
  Overlay overlay;
  // A negative contact count gives no guidance at all.
  overlay.coordinator.sendCalibrationTouch({.contacts = -1});
  EXPECT_FALSE(overlay.view->guidance());
  // Only one coordinate: no point.
  overlay.coordinator.sendCalibrationTouch({.contacts = 1, .rawX = 100});
  // With rawY missing the frame carries no point, so nothing is captured for corner 0.
  EXPECT_TRUE(overlay.view->capturedPoints()[0].empty());
  overlay.coordinator.sendCalibrationTouch({.contacts = 2});
  EXPECT_EQ(overlay.view->guidance(), std::string(CalibrationView::kMultiTouch));
  // This lift re-arms corner 0 after the multi-touch, so the next touch is captured.
  overlay.coordinator.sendCalibrationTouch({.contacts = 0});
  overlay.coordinator.sendCalibrationTouch({.contacts = 1, .rawX = kTopLeft.x, .rawY = kTopLeft.y});
  EXPECT_EQ(overlay.view->capturedPoints()[0], (std::vector<double>{2048, 3277, 80, 80}));

  // refresh keeps the window while the coordinator reports calibration active and closes it once
  // that flag is cleared.
  overlay.view->refresh();
  EXPECT_FALSE(overlay.closed);
  overlay.coordinator.update([&](CoordinatorStatus& s) { s.calibration.active = false; });
  overlay.view->refresh();
  EXPECT_TRUE(overlay.closed);
}

TEST(CalibrationView, MarkersSitEightyPointsInFromTheirCorners) {
  const Size size{1000, 600};
  // Corners sit 80 points in from each edge, so on 1000 x 600 the far ones are at 920 and 520.
  // Index 4 is the centre, at 500 by 300.
  EXPECT_EQ(CalibrationView::cornerPosition(0, size), (Point{80, 80}));
  EXPECT_EQ(CalibrationView::cornerPosition(1, size), (Point{920, 80}));
  EXPECT_EQ(CalibrationView::cornerPosition(2, size), (Point{80, 520}));
  EXPECT_EQ(CalibrationView::cornerPosition(3, size), (Point{920, 520}));
  EXPECT_EQ(CalibrationView::cornerPosition(4, size), (Point{500, 300}));
}

TEST(CalibrationReadinessView, EachReasonHasItsTextAndAtMostOneButton) {
  using Reason = CalibrationReadinessView::Reason;
  // Each case gives a reason, the text expected for it (none when ready) and the button title
  // expected for it. Only checking in the wizard and needing input with a check offered have a
  // button.
  const struct {
    const char* name;
    Reason reason;
    std::optional<std::string_view> text;
    std::optional<std::string_view> button;
  } cases[] = {
      {"permission", Reason::permission("Allow Orvelo in Input Monitoring."), "Allow Orvelo in Input Monitoring.", std::nullopt},
      {"checked elsewhere", Reason::checking(false), CalibrationReadinessView::kCheckingElsewhere, std::nullopt},
      {"checked in the wizard", Reason::checking(true), CalibrationReadinessView::kCheckingInWizard, "Show Touch Check"},
      {"no input, no check offered", Reason::needsInput(false), CalibrationReadinessView::kNeedsInput, std::nullopt},
      {"no input, check offered", Reason::needsInput(true), CalibrationReadinessView::kNeedsInputCanCheck, "Check Touch Input…"},
      {"paused", Reason::paused(), "Resume Orvelo before calibrating.", std::nullopt},
      {"ready: empty", Reason::ready(), std::nullopt, std::nullopt},
  };
  // Each reason is tried enabled and disabled. Text and title do not depend on disabled, but
  // pressing opens only when a button exists and the gate is enabled.
  for (const auto& c : cases) {
    for (const bool disabled : {false, true}) {
      int opened = 0;
      const CalibrationReadinessView gate{c.reason, disabled, [&opened] { ++opened; }};
      EXPECT_EQ(gate.text(), c.text ? std::optional(std::string(*c.text)) : std::nullopt) << c.name;
      EXPECT_EQ(gate.buttonTitle(), c.button) << c.name;
      gate.pressButton();
      EXPECT_EQ(opened, c.button && !disabled ? 1 : 0) << c.name << " disabled " << disabled;
    }
  }
}

}  // namespace
}  // namespace orvelo
