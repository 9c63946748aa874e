#pragma once
// The block of the Settings page that shows the interaction mode in force (automatic or classic)
// and switches it, with a one-step undo. It decides nothing: its host gives the values and the two
// actions, and rebuilds it on every published change.
//
// Main thread only.

#include <functional>
#include <optional>
#include <string_view>

namespace orvelo {

struct InteractionRecoveryControls {
  static constexpr std::string_view kClassicTitle = "Classic interaction";
  static constexpr std::string_view kAutomaticTitle = "Automatic interaction";
  static constexpr std::string_view kExplanation =
      "Screen mapping, calibration and touch experience are kept when you change interaction mode.";
  static constexpr std::string_view kProtectedNote = "Classic interaction is active. Your saved preference has been kept.";
  static constexpr std::string_view kUseAutomatic = "Use automatic interaction";
  static constexpr std::string_view kUseClassic = "Use classic interaction";
  static constexpr std::string_view kUndo = "Undo interaction change";

  bool classic = false;
  // The stored preference is of a newer version or malformed: this version leaves it alone.
  bool protectedRecord = false;
  bool canChange = false;
  bool canUndo = false;
  std::function<void()> change{};
  std::function<void()> undo{};

  std::string_view title() const { return classic ? kClassicTitle : kAutomaticTitle; }
  // The protected note in place of the buttons, or none.
  std::optional<std::string_view> note() const {
    return protectedRecord ? std::optional<std::string_view>(kProtectedNote) : std::nullopt;
  }
  // The switch button's text; none while the record is protected.
  std::optional<std::string_view> changeButton() const {
    if (protectedRecord) return std::nullopt;
    return classic ? kUseAutomatic : kUseClassic;
  }
  bool changeEnabled() const { return canChange; }
  bool showsUndo() const { return !protectedRecord && canUndo; }
};

}  // namespace orvelo
