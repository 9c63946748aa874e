#include "platform/linux/DesktopIntents.h"

#include "output/OverviewLaunch.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <string>

namespace orvelo {

LinuxKey superKey() { return {KEY_LEFTMETA, XK_Super_L}; }

namespace {

using Intent = DesktopIntents::Intent;
using Post = DesktopIntents::Post;
using M = LinuxModifier;

constexpr EventFlags kCommand = EventFlag::command;
constexpr EventFlags kControl = EventFlag::control;
constexpr EventFlags kCommandShift = EventFlag::command | EventFlag::shift;

struct IntentRow {
  Intent intent;
  // The chord event output sends: virtual key (ANSI layout) and exactly these flags.
  std::uint16_t virtualKeyCode;
  EventFlags flags;
  DesktopIntents::Action action;
};

Post post(std::uint16_t evdevCode, std::uint32_t keysym, std::vector<LinuxModifier> modifiers) {
  return Post{LinuxChord{LinuxKey{evdevCode, keysym}, std::move(modifiers)}};
}

Post post(LinuxKey key) { return Post{LinuxChord{key, {}}}; }

// Gesture by gesture (the swipes, edge swipes, strokes and keyboard zoom of event output).
const std::vector<IntentRow>& intentRows() {
  static const std::vector<IntentRow> rows{
      // Two- and three-finger swipes left and right.
      {Intent::back, 33, kCommand, post(KEY_LEFT, XK_Left, {M::alt})},
      {Intent::forward, 30, kCommand, post(KEY_RIGHT, XK_Right, {M::alt})},
      // Strokes "Z", "X" and "V".
      {Intent::undo, 6, kCommand, post(KEY_Z, XK_z, {M::control})},
      {Intent::closeWindow, 13, kCommand, post(KEY_W, XK_w, {M::control})},
      {Intent::confirm, 36, 0, post(KEY_ENTER, XK_Return, {})},
      // Keyboard zoom, with or without Shift: Ctrl+plus is Ctrl with Shift and "=" on the layouts
      // the key table assumes, Ctrl+minus needs no Shift (Ctrl+Shift+minus is Ctrl+underscore).
      {Intent::zoomIn, 24, kCommand, post(KEY_EQUAL, XK_equal, {M::control, M::shift})},
      {Intent::zoomIn, 24, kCommandShift, post(KEY_EQUAL, XK_equal, {M::control, M::shift})},
      {Intent::zoomOut, 27, kCommand, post(KEY_MINUS, XK_minus, {M::control})},
      {Intent::zoomOut, 27, kCommandShift, post(KEY_MINUS, XK_minus, {M::control})},
      // Three- and four-finger swipes up and down and the "O" stroke: the overview is a tap of
      // Super on the common desktops, which also shows the application windows there.
      {Intent::overview, 126, kControl, post(superKey())},
      {Intent::applicationWindows, 125, kControl, post(superKey())},
      // Four-finger swipes left and right.
      {Intent::workspaceLeft, 123, kControl, post(KEY_LEFT, XK_Left, {M::control, M::alt})},
      {Intent::workspaceRight, 124, kControl, post(KEY_RIGHT, XK_Right, {M::control, M::alt})},
      // The right-edge swipe.
      {Intent::notifications, 45, EventFlag::fn, DesktopIntents::PostNothing{}},
      // The "L" stroke.
      {Intent::lockScreen, 12, EventFlag::control | EventFlag::command, DesktopIntents::LockSession{}},
  };
  return rows;
}

}  // namespace

std::optional<DesktopIntents::Resolution> DesktopIntents::resolve(std::uint16_t virtualKeyCode, EventFlags flags) {
  const auto& rows = intentRows();
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const IntentRow& r) {
    return r.virtualKeyCode == virtualKeyCode && r.flags == flags;
  });
  if (row != rows.end()) return Resolution{row->intent, row->action};
  const auto key = linuxKeyFor(virtualKeyCode);
  if (!key) return std::nullopt;
  return Resolution{Intent::plainKey, Post{LinuxChord{*key, linuxModifiersFor(flags)}}};
}

std::optional<DesktopIntents::Chord> DesktopIntents::chordOf(Intent intent) {
  for (const auto& row : intentRows()) {
    if (row.intent == intent) return Chord{row.virtualKeyCode, row.flags};
  }
  return std::nullopt;
}

bool DesktopIntents::launchesOverview(const std::string& program, const std::vector<std::string>& arguments) {
  return isOverviewLaunch(program, arguments);
}

std::string_view DesktopIntents::toString(Intent intent) {
  switch (intent) {
    case Intent::back: return "back";
    case Intent::forward: return "forward";
    case Intent::undo: return "undo";
    case Intent::closeWindow: return "close window";
    case Intent::confirm: return "confirm";
    case Intent::zoomIn: return "zoom in";
    case Intent::zoomOut: return "zoom out";
    case Intent::overview: return "overview";
    case Intent::applicationWindows: return "application windows";
    case Intent::workspaceLeft: return "workspace left";
    case Intent::workspaceRight: return "workspace right";
    case Intent::notifications: return "notifications";
    case Intent::lockScreen: return "lock screen";
    case Intent::plainKey: return "plain key";
  }
  return "unknown";
}

std::optional<LinuxChord> DesktopIntents::chordToPost(std::uint16_t virtualKeyCode, EventFlags flags, bool keyDown) {
  const auto resolved = resolve(virtualKeyCode, flags);
  if (!resolved) {
    ++droppedKeys_;
    logger_.error("No key for virtual key code {}; key dropped", virtualKeyCode);
    return std::nullopt;
  }
  if (const auto* chord = std::get_if<Post>(&resolved->action)) return chord->chord;
  if (!keyDown) return std::nullopt;
  if (std::holds_alternative<LockSession>(resolved->action)) {
    if (lockSession_) {
      lockSession_();
    } else {
      logger_.error("The screen cannot be locked from here: this output has no session to lock");
    }
    return std::nullopt;
  }
  if (!nothingLogged_) {
    nothingLogged_ = true;
    logger_.info("The {} gesture posts nothing: Linux desktops have no common shortcut for it",
                 pub(std::string(toString(resolved->intent))));
  }
  return std::nullopt;
}

}  // namespace orvelo
