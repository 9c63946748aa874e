#pragma once
// The help window's content: a short fixed guide to connecting a touchscreen, fixing the common
// problems and choosing how touch feels, then a gesture reference by finger count, collapsed at
// first. Every text is a constant; the shell lays them out (520 x 500 points, scrolling, each
// paragraph wrapping to as many lines as it needs). The guide names the way to the panel that
// exists: the tray icon, or the panel's own window on a desktop without a tray.

#include <array>
#include <span>
#include <string_view>

namespace orvelo {

struct HelpSection {
  std::string_view heading;
  std::string_view symbol;  // the system symbol beside the heading
  std::span<const std::string_view> paragraphs;
};

struct HelpGestureRow {
  std::string_view fingers;
  std::string_view description;
};

struct HelpView {
  static constexpr std::string_view kWindowTitle = "Orvelo — Help";
  static constexpr double kWidth = 520;   // points
  static constexpr double kHeight = 500;  // points
  static constexpr double kFingerColumnWidth = 105;  // points
  static constexpr std::string_view kGestureReferenceTitle = "Gesture reference";
  static constexpr std::string_view kGestureReferenceIntroduction =
      "Available gestures depend on your touchscreen and enabled settings.";

  // Where the panel opens from.
  enum class PanelPlace { trayIcon, window };

  // The three sections, in order (dividers between them and before the reference).
  std::span<const HelpSection> sections() const;
  // The reference rows, in order.
  static std::span<const HelpGestureRow> gestureRows();
  static constexpr HelpGestureRow gestureRow(std::string_view fingers, std::string_view description) {
    return {fingers, description};
  }

  // Whether the gesture reference is open; the window starts with it collapsed.
  bool gestureReferenceExpanded = false;
  PanelPlace panel = PanelPlace::trayIcon;
};

}  // namespace orvelo
