#pragma once
// The block the Settings page shows beside its calibration controls: why calibration cannot start
// yet, and the one action that moves the user on (opening the touch check of the setup wizard).
// Empty when calibration is ready. It decides nothing: the embedding section picks the reason from
// the coordinator's state and supplies the action.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvelo {

struct CalibrationReadinessView {
  static constexpr std::string_view kCheckingElsewhere =
      "Touch input is being checked. Wait for the check to finish before calibrating.";
  static constexpr std::string_view kCheckingInWizard = "Finish the touch input check before calibrating.";
  static constexpr std::string_view kNeedsInput = "Before calibrating, slide one finger on this touchscreen, then lift it.";
  static constexpr std::string_view kNeedsInputCanCheck =
      "Before calibrating, slide one finger on this touchscreen, then lift it. If touch does not respond, choose Check "
      "Touch Input.";
  static constexpr std::string_view kPaused = "Resume Orvelo before calibrating.";
  static constexpr std::string_view kShowTouchCheck = "Show Touch Check";
  static constexpr std::string_view kCheckTouchInput = "Check Touch Input…";
  static constexpr double kSpacing = 6;  // points

  // Why calibration is (not) possible now.
  class Reason {
   public:
    enum class Kind { permission, checking, needsInput, ready, paused };
    // A permission touch input needs is missing; `text` says which.
    static Reason permission(std::string text) { return {Kind::permission, std::move(text), false}; }
    // Touch input is being checked; `showWizard` when the setup check window is the one checking.
    static Reason checking(bool showWizard) { return {Kind::checking, {}, showWizard}; }
    // No touch input seen yet; `canCheck` when the setup check can be offered.
    static Reason needsInput(bool canCheck) { return {Kind::needsInput, {}, canCheck}; }
    static Reason ready() { return {Kind::ready, {}, false}; }
    // Touch capture is paused by the user.
    static Reason paused() { return {Kind::paused, {}, false}; }

    Kind kind() const { return kind_; }
    friend bool operator==(const Reason&, const Reason&) = default;

   private:
    friend struct CalibrationReadinessView;
    Reason(Kind kind, std::string text, bool offersCheck) : kind_(kind), text_(std::move(text)), offersCheck_(offersCheck) {}
    Kind kind_;
    std::string text_;
    bool offersCheck_;
  };

  Reason reason = Reason::ready();
  // Disables the button (while a calibration runs).
  bool actionDisabled = false;
  // Opens the setup check.
  std::function<void()> openTouchCheck;

  // The text; none when ready.
  std::optional<std::string> text() const;
  // The button under the text, when there is one.
  std::optional<std::string_view> buttonTitle() const;
  // The button: opens the touch check unless disabled.
  void pressButton() const;

  // Two gates that show the same: the action is not compared (a page draws the same operation
  // each time).
  friend bool operator==(const CalibrationReadinessView& a, const CalibrationReadinessView& b) {
    return a.reason == b.reason && a.actionDisabled == b.actionDisabled;
  }
};

}  // namespace orvelo
