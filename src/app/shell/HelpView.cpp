/*
 * Holds the help text as compile-time constants and hands them out as spans over namespace-level
 * arrays, so callers never own the strings. One constexpr function builds two three-section guides
 * that differ only in the first section's paragraphs. A view's PanelPlace chooses between them.
 * The gesture rows are shared by both and do not depend on the view.
 */
#include "app/shell/HelpView.h"

namespace orvelo {
namespace {

// Shared by both connect variants, so the access advice reads the same whichever way the panel
// opens.
constexpr std::string_view kAccess =
    "If Overview asks for access, use Show How to Allow Touch Input: it shows the udev rule for your touchscreen and "
    "how to apply it as an administrator. Orvelo checks again automatically. If touch stays unavailable, reopen Orvelo.";
constexpr std::string_view kUpdates =
    "Orvelo’s updates come with this computer’s system packages: install them with the system’s software updates.";

constexpr std::array<std::string_view, 3> kConnectFromTray = {
    "Connect the USB touch cable and use the touchscreen normally. Open Overview from the Orvelo icon in the tray to "
    "see what input has been detected.",
    kAccess,
    kUpdates,
};
constexpr std::array<std::string_view, 3> kConnectInWindow = {
    "Connect the USB touch cable and use the touchscreen normally. Open Overview in the Orvelo window to see what "
    "input has been detected.",
    kAccess,
    kUpdates,
};

constexpr std::array<std::string_view, 4> kAttention = {
    "Touch is offset or moves on the wrong screen. Open Settings, check Screen Mapping, and use Fix touch alignment "
    "if needed.",
    "Touch capture was released. Use Try Touch Capture when it appears. If asked to choose a screen, touch only that "
    "screen and lift your fingers. If the screen is undetected, reconnect its USB touch cable.",
    "Use Pause Orvelo at the bottom of Overview or Settings to return touch input to the system. In the open panel, "
    "setup, or calibration, press Ctrl+Shift+P. Use Resume Orvelo when ready.",
    "If you need to share connection details, use Review Support Report under Support & diagnostics.",
};

constexpr std::array<std::string_view, 2> kFeel = {
    "Choose Everyday for balanced touch, Precise control for gentler scrolling and zoom, or Reading & browsing for "
    "scrolling through pages. Undo restores the previous tuning.",
    "In Overview, use Ctrl+Alt+1 for Everyday, Ctrl+Alt+2 for Precise control, or Ctrl+Alt+3 for Reading & "
    "browsing. Ctrl+Z undoes the latest experience change.",
};

// Evaluated at compile time. The returned sections hold spans into the static arrays above, which
// live for the whole program, so the result stays valid wherever it is kept.
constexpr std::array<HelpSection, 3> sectionsConnecting(std::span<const std::string_view> connect) {
  return {{
      {"Connect and use your screen", "hand.tap", connect},
      {"When touch needs attention", "wrench.and.screwdriver", kAttention},
      {"Choose how touch feels", "slider.horizontal.3", kFeel},
  }};
}
// Built once each; sections() only picks one of the two and never rebuilds them.
constexpr auto kSectionsFromTray = sectionsConnecting(kConnectFromTray);
constexpr auto kSectionsInWindow = sectionsConnecting(kConnectInWindow);

constexpr std::array<HelpGestureRow, 4> kRows = {
    HelpView::gestureRow("One finger", "Move, tap, or hold and drag"),
    HelpView::gestureRow("Two fingers", "Scroll, pinch to zoom, or tap for a right click"),
    HelpView::gestureRow("Three fingers", "Swipe for navigation or system actions"),
    HelpView::gestureRow("Four fingers", "Swipe for workspaces or the window overview"),
};

}  // namespace

// With trayIcon the first section says to open Overview from the tray icon; with window it says to
// open it in the Orvelo window.
std::span<const HelpSection> HelpView::sections() const {
  switch (panel) {
    case PanelPlace::trayIcon:
      return kSectionsFromTray;
    case PanelPlace::window:
      return kSectionsInWindow;
  }
  // Reached only for a value outside both enumerators, for example one cast from an integer; it
  // falls back to the tray wording.
  return kSectionsFromTray;
}
// Static, because the gesture reference reads the same for either panel place.
std::span<const HelpGestureRow> HelpView::gestureRows() { return kRows; }

}  // namespace orvelo
