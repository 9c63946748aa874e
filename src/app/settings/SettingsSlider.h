#pragma once
// The labelled slider row of the Settings page: a caption, a slider over a range moving in fixed
// steps, and the value column ("2.5×", "0.85", "15px"). The row keeps no setting of its own: it
// reads and writes the bound setting through the caller's two functions and runs the caller's
// change action once for every redraw that shows a value different from the one it last showed,
// whoever wrote it, but never on the first redraw after the row came on screen (a value changed
// while the row was off screen is taken silently).
//
// A bound value that is not finite (a damaged setting) is never shown: the row keeps showing its
// last valid value (the range's lower end before it had one), and it writes only finite values
// clamped to its range.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvelo {

// The value column: with `decimals` above 0 fixed-point with that many digits (rounded to the
// nearest last digit), else the value cut toward zero; then `unit`, without a space. Written
// without the user's locale (always a point). Expects a finite value.
std::string formatSliderValue(double value, int decimals, std::string_view unit);

// A value a view watches across its redraws: a redraw while the view is on screen that brings a
// different value is a change; the first redraw after the view came on screen is not.
template <class T>
class ShownValue {
 public:
  // True when `value` differs from the value last shown and the view was already on screen.
  bool redraw(const T& value) {
    const bool changed = shown_ && value != last_;
    shown_ = true;
    last_ = value;
    return changed;
  }
  // The view left the screen.
  void hide() { shown_ = false; }
  bool isShown() const { return shown_; }

 private:
  bool shown_ = false;
  T last_{};
};

struct SettingsSliderSpec {
  std::string_view label;
  double minimum = 0;
  double maximum = 1;
  double step = 1;
  std::string_view unit;
  int decimals = 0;
};

class SettingsSlider {
 public:
  static constexpr double kLabelWidth = 130;  // points
  static constexpr double kValueWidth = 52;   // points

  using Read = std::function<double()>;
  using Write = std::function<void(double)>;

  SettingsSlider(SettingsSliderSpec spec, Read read, Write write, std::function<void()> onChange);

  const SettingsSliderSpec& spec() const { return spec_; }
  // The value the row shows: the bound one at the last redraw, or the last valid one.
  double value() const { return shown_; }
  std::string formatted() const { return formatSliderValue(shown_, spec_.decimals, spec_.unit); }

  // The slider's positions: 0 is the range's lower end, tickCount() its upper end.
  int tickCount() const;
  int ticks() const;
  // The user moved the slider to `ticks`: writes minimum + ticks × step.
  void moveTo(int ticks);
  // Writes `value` clamped to the range; a value that is not finite is not written.
  void write(double value);

  // A redraw while the row is on screen; runs the change action when the shown value changed.
  void redraw();
  // The row left the screen (its section collapsed, its page hidden).
  void hide() { watched_.hide(); }

 private:
  SettingsSliderSpec spec_;
  Read read_;
  Write write_;
  std::function<void()> onChange_;
  double shown_;
  ShownValue<double> watched_;
};

}  // namespace orvelo
