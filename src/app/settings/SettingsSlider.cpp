/*
 * Formats a slider's value column and maps its integer positions onto the spec's range, reading
 * and writing the bound setting only through the caller's two functions. Positions are derived
 * from the shown value, which each redraw refreshes from the read function; ShownValue decides
 * whether that redraw counts as a change.
 */
#include "app/settings/SettingsSlider.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace orvelo {

std::string formatSliderValue(double value, int decimals, std::string_view unit) {
  // Room for the widest double in fixed notation (309 digits) with its decimals.
  std::array<char, 512> buffer{};
  // A whole number is cut, never rounded (15.7 px reads 15px); -0 reads 0.
  const double shown = decimals > 0 ? value : std::trunc(value) + 0.0;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), shown, std::chars_format::fixed,
                                    std::max(decimals, 0));
  // If to_chars fails, the column shows a dash instead of a number, still followed by the unit.
  std::string text = result.ec == std::errc{} ? std::string(buffer.data(), result.ptr) : std::string("–");
  text += unit;
  return text;
}

SettingsSlider::SettingsSlider(SettingsSliderSpec spec, Read read, Write write, std::function<void()> onChange)
    : spec_(spec), read_(std::move(read)), write_(std::move(write)), onChange_(std::move(onChange)), shown_(spec.minimum) {
  const double bound = read_();
  // A value that is not finite at construction leaves the row showing the range's minimum.
  if (std::isfinite(bound)) shown_ = bound;
}

int SettingsSlider::tickCount() const {
  // Example: range 0.5 to 3 with step 0.25 gives 2.5 / 0.25 = 10 positions; lround absorbs
  // floating error, and a reversed range yields 0.
  return std::max(0, static_cast<int>(std::lround((spec_.maximum - spec_.minimum) / spec_.step)));
}

int SettingsSlider::ticks() const {
  const double clamped = std::clamp(shown_, spec_.minimum, spec_.maximum);
  // Clamping first puts an out-of-range setting at an end; 1.1 with minimum 0.5 and step 0.25
  // gives 2.4, which rounds to position 2.
  return std::clamp(static_cast<int>(std::lround((clamped - spec_.minimum) / spec_.step)), 0, tickCount());
}

// Goes through write, so the clamp also absorbs floating drift past the maximum at the top
// position.
void SettingsSlider::moveTo(int ticks) { write(spec_.minimum + std::clamp(ticks, 0, tickCount()) * spec_.step); }

void SettingsSlider::write(double value) {
  if (!std::isfinite(value)) return;
  write_(std::clamp(value, spec_.minimum, spec_.maximum));
}

void SettingsSlider::redraw() {
  const double bound = read_();
  if (std::isfinite(bound)) shown_ = bound;
  // The change action runs only when ShownValue reports a change, never on the first redraw after
  // hide.
  if (watched_.redraw(shown_) && onChange_) onChange_();
}

}  // namespace orvelo
