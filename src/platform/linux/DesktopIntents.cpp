#include "platform/linux/DesktopIntents.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <ranges>
#include <string>

namespace orvelo {

LinuxKey superKey() { return {KEY_LEFTMETA, XK_Super_L}; }

std::vector<KeyStroke> chordStrokes(const LinuxKey& key, const std::vector<LinuxModifier>& pressed) {
  std::vector<KeyStroke> strokes;
  for (const auto modifier : pressed) strokes.push_back({linuxKeyFor(modifier), true});
  strokes.push_back({key, true});
  strokes.push_back({key, false});
  for (const auto modifier : pressed | std::views::reverse) strokes.push_back({linuxKeyFor(modifier), false});
  return strokes;
}

namespace {

using Post = DesktopIntents::Post;
using M = LinuxModifier;

Post post(std::uint16_t evdevCode, std::uint32_t keysym, std::vector<LinuxModifier> modifiers) {
  return Post{LinuxChord{LinuxKey{evdevCode, keysym}, std::move(modifiers)}};
}

// This desktop's counterpart of each intent (the README's table).
DesktopIntents::Action actionOf(DesktopAction action) {
  switch (action) {
    case DesktopAction::back: return post(KEY_LEFT, XK_Left, {M::alt});
    case DesktopAction::forward: return post(KEY_RIGHT, XK_Right, {M::alt});
    case DesktopAction::undo: return post(KEY_Z, XK_z, {M::control});
    case DesktopAction::closeWindow: return post(KEY_W, XK_w, {M::control});
    case DesktopAction::confirm: return post(KEY_ENTER, XK_Return, {});
    // Ctrl+plus is Ctrl with Shift and "=" on the layouts the key table assumes; Ctrl+minus needs
    // no Shift (Ctrl+Shift+minus is Ctrl+underscore).
    case DesktopAction::zoomIn: return post(KEY_EQUAL, XK_equal, {M::control, M::shift});
    case DesktopAction::zoomOut: return post(KEY_MINUS, XK_minus, {M::control});
    // The overview is a tap of Super on the common desktops, which also shows the application
    // windows there.
    case DesktopAction::overview:
    case DesktopAction::applicationWindows:
      return Post{LinuxChord{superKey(), {}}};
    case DesktopAction::workspaceLeft: return post(KEY_LEFT, XK_Left, {M::control, M::alt});
    case DesktopAction::workspaceRight: return post(KEY_RIGHT, XK_Right, {M::control, M::alt});
    case DesktopAction::notifications: return DesktopIntents::PostNothing{};
    case DesktopAction::lockScreen: return DesktopIntents::LockSession{};
  }
  return DesktopIntents::PostNothing{};
}

// The intent `intent` names: itself, or for a shortcut the one the binding table gives its chord
// (a binding of such a chord means that intent here too); none for a shortcut of its own.
std::optional<DesktopAction> namedAction(const DesktopIntent& intent) {
  if (const auto* action = std::get_if<DesktopAction>(&intent)) return *action;
  const auto* shortcut = std::get_if<KeyShortcut>(&intent);
  if (!shortcut) return std::nullopt;
  const auto named = intentOfBinding(shortcut->keyCode, shortcut->modifiers);
  if (const auto* action = std::get_if<DesktopAction>(&named)) return *action;
  return std::nullopt;
}

}  // namespace

std::optional<DesktopIntents::Action> DesktopIntents::actionOf(const DesktopIntent& intent) {
  if (const auto action = namedAction(intent)) return orvelo::actionOf(*action);
  const auto* shortcut = std::get_if<KeyShortcut>(&intent);
  const auto key = shortcut ? linuxKeyFor(shortcut->keyCode) : std::nullopt;
  if (!key) return std::nullopt;
  return Post{LinuxChord{*key, linuxModifiersFor(shortcut->modifiers)}};
}

std::optional<LinuxChord> DesktopIntents::chordToPost(const DesktopIntent& intent) {
  const auto action = actionOf(intent);
  if (!action) {
    ++droppedKeys_;
    const auto* shortcut = std::get_if<KeyShortcut>(&intent);  // only a shortcut's key can be unknown
    logger_.error("No key for virtual key code {}; key dropped", shortcut ? shortcut->keyCode : std::uint16_t{0});
    return std::nullopt;
  }
  if (const auto* chord = std::get_if<Post>(&*action)) return chord->chord;
  if (std::holds_alternative<LockSession>(*action)) {
    if (lockSession_) {
      lockSession_();
    } else {
      logger_.error("The screen cannot be locked from here: this output has no session to lock");
    }
    return std::nullopt;
  }
  if (!nothingLogged_) {
    nothingLogged_ = true;
    // A stored shortcut reaches here by the intent its chord names.
    const auto named = namedAction(intent);
    logger_.info("The {} gesture posts nothing: Linux desktops have no common shortcut for it",
                 pub(named ? std::string(toString(*named)) : describe(intent)));
  }
  return std::nullopt;
}

std::vector<KeyStroke> DesktopIntents::strokesToPost(const DesktopIntent& intent,
                                                     const std::function<EventFlags()>& heldFlags) {
  const auto chord = chordToPost(intent);
  if (!chord) return {};
  // A modifier the user already holds is neither pressed again nor released under them.
  const EventFlags held = chord->modifiers.empty() || !heldFlags ? 0 : heldFlags();
  return chordStrokes(chord->key, modifiersToPress(chord->modifiers, held));
}

std::optional<LinuxChord> DesktopIntents::chordToPost(std::uint16_t virtualKeyCode, EventFlags flags, bool keyDown) {
  const auto intent = intentOfBinding(virtualKeyCode, flags);
  // A chord's key-up presses nothing of its own and locks nothing a second time.
  if (!keyDown) {
    const auto action = actionOf(intent);
    if (!action) return std::nullopt;
    if (const auto* chord = std::get_if<Post>(&*action)) return chord->chord;
    return std::nullopt;
  }
  return chordToPost(intent);
}

}  // namespace orvelo
