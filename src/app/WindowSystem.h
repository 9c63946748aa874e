#pragma once
// The window toolkit as a port, for the presenters of the application's windows. A presenter
// describes a window (WindowSpec) and its content (a view model, WindowContent); the toolkit
// draws the model and forwards the user's actions to it. QtWindowSystem is the real one,
// FakeWindowSystem (tests) records what was opened and lets a test close, move or press keys.
//
// Frames and points are desktop coordinates (origin bottom-left of the primary display, y up),
// in points, like the display services'. Dialogs never nest an event loop: each reports its
// answer later, on the main queue. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/calibration/CalibrationView.h"
#include "app/panel/ContentView.h"
#include "app/shell/HelpView.h"
#include "app/identify/IdentifyViews.h"
#include "app/shell/OnboardingView.h"
#include "app/permissions/PermissionHelpView.h"
#include "app/support/SupportReportView.h"
#include "app/setup/TouchSetupWizardView.h"
#include "foundation/Geometry.h"
#include "foundation/Published.h"

namespace orvelo {

// What a window shows: one view model per kind of window. The panel's model is shared with its
// owner; the others are values the toolkit keeps and a presenter replaces through setContent.
using WindowContent = std::variant<std::shared_ptr<ContentView>, OnboardingView, HelpView, SupportReportView,
                                   DisplayNumberBadgeView, IdentifyCandidateFlashView, IdentifyControlPanelView,
                                   std::shared_ptr<TouchSetupWizardView>, std::shared_ptr<CalibrationView>,
                                   PermissionHelpView>;

struct WindowSpec {
  enum class Kind {
    // A titled window with the toolkit's frame.
    titled,
    // Frameless, not in the task bar, placed by its owner (the tray panel).
    panel,
    // Frameless and transparent, not in the task bar, on every workspace; clicks go through it
    // and it never takes the keyboard (display badges, Identify letters).
    overlay,
    // Frameless and transparent, not in the task bar, on every workspace, covering a display; it
    // takes clicks and the keyboard (the calibration overlay).
    coveringOverlay,
  };
  Kind kind = Kind::titled;
  std::string title{};
  Size contentSize{};
  bool closable = true;
  bool resizable = false;
  // Above the normal windows.
  bool floating = false;
  // Where the window's frame goes (its bottom-left corner); none: centred on the primary screen.
  std::optional<Point> origin{};
  // Shown and raised again when a window it was ordered out for closes (orderOutFor): the panel
  // as an ordinary window, which has no tray icon to bring it back.
  bool returnsAfterCovers = false;
};

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;

  // Closes the window: will-close observers hear it first, then it goes off screen. The window
  // is kept (not released when closed): show() brings it back with its size and place. Nothing
  // while it is not shown.
  virtual void close() = 0;
  // Hides the window without closing it; show() brings it back as it was.
  virtual void orderOut() = 0;
  // Hides the window while `cover` takes its place; a window whose spec returnsAfterCovers is
  // shown and raised again when `cover` closes (unless shown before that). The last cover counts.
  virtual void orderOutFor(const std::shared_ptr<WindowHandle>& cover) = 0;
  // Shows the window in front; with `activate` the application is activated and the window made
  // key, else it is ordered front without taking focus.
  virtual void show(bool activate) = 0;
  virtual bool isVisible() const = 0;
  // A dialog is open on the window.
  virtual bool hasSheet() const = 0;
  // The frame in desktop coordinates.
  virtual Rect frame() const = 0;
  virtual void setFrameOrigin(Point origin) = 0;
  // Moves and resizes the window so that its content takes `content` (desktop coordinates).
  virtual void setContentFrame(Rect content) = 0;
  // Replaces the model the window draws (a first-run window switching its permission).
  virtual void setContent(WindowContent content) = 0;

  // Heard before each close, whoever closes the window (the user or close()); a window stays
  // alive while its observers hear of it.
  virtual Subscription onWillClose(std::function<void()> handler) = 0;
  // Heard with the new frame after the window moved.
  virtual Subscription onMoved(std::function<void(Rect)> handler) = 0;
  // Escape pressed while this window has the keyboard (its own keys only, never a global
  // watch). Without a handler Escape does what the content does with it.
  virtual Subscription onEscape(std::function<void()> handler) = 0;
};

struct WindowScreen {
  Rect frame;         // desktop coordinates, points
  Rect visibleFrame;  // the part not covered by panels and docks
  double devicePixelRatio = 1;
  std::string name;
  friend bool operator==(const WindowScreen&, const WindowScreen&) = default;
};

struct AlertSpec {
  std::string title;
  std::string message;
  // The buttons, the default first.
  std::vector<std::string> buttons;
};

struct SaveDialogSpec {
  std::string title;
  // A line shown in the dialog; empty: none.
  std::string message{};
  std::string suggestedName;
  // The one file extension allowed ("zip", "json").
  std::string extension;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // Creates the window (not yet shown).
  virtual std::shared_ptr<WindowHandle> open(WindowSpec spec, WindowContent content) = 0;

  // The screens, the primary first.
  virtual std::vector<WindowScreen> screens() const = 0;
  // The height a titled window's title bar adds above its content, points.
  virtual double titleBarHeight() const = 0;

  // Heard after the screens changed (added, removed, moved, resized or their free area changed).
  virtual Subscription onScreensChanged(std::function<void()> handler) = 0;

  virtual bool isApplicationActive() const = 0;
  virtual void activateApplication() = 0;
  // The window that has the keyboard, when it is one of the application's.
  virtual std::shared_ptr<WindowHandle> keyWindow() const = 0;

  // Shows an alert on `window` (none: on its own) and reports the index of the button pressed,
  // or none when it was dismissed.
  virtual void showAlert(const WindowHandle* window, AlertSpec spec, std::function<void(std::optional<std::size_t>)> done) = 0;
  // Asks where to save; none when the user cancelled.
  virtual void showSaveDialog(const WindowHandle* window, SaveDialogSpec spec,
                              std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // Reads `text` out through the assistive technologies.
  virtual void announce(std::string text) = 0;
};

}  // namespace orvelo
