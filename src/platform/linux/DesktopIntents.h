#pragma once
// What a desktop intent means on a Linux desktop, and what both Linux outputs post for it.
//
// Event output hands over intents (back, the overview, a workspace to one side...) and, for the
// keyboard zoom and the map rotation presses, single key events of stored bindings. The table in
// DesktopIntents.cpp names this desktop's counterpart of each intent; a binding is first read as
// its intent (intentOfBinding, the one binding table), and a shortcut no intent names is its key
// with the translated modifiers (KeyTranslation.h: Command and Control are Ctrl, Option is Alt,
// Fn is dropped). Translated key by key some chords would do harm here: Control+Command+Q (lock
// the screen) would be Ctrl+Q, which quits the front application; Fn+N (notifications) would
// type "n"; Command+[ (back) would be Ctrl+[, Escape in terminals.
//
// An intent is posted whole (chordStrokes: the modifiers pressed once, the key pressed and
// released, the modifiers released in reverse order). A single key event is resolved on its own,
// so the key-down of a binding presses its key and the key-up releases it. The lock happens on
// the intent or the key-down, never a key.
//
// Main thread only, with the output that owns it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Logger.h"
#include "platform/linux/KeyTranslation.h"
#include "ports/DesktopIntent.h"
#include "ports/EventOutput.h"

namespace orvelo {

// A key with the modifiers pressed around it, in press order.
struct LinuxChord {
  LinuxKey key;
  std::vector<LinuxModifier> modifiers;
  friend bool operator==(const LinuxChord&, const LinuxChord&) = default;
};

// One key press or release of a posted chord.
struct KeyStroke {
  LinuxKey key;
  bool down = false;
  friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

// A whole chord as key strokes: `pressed` (the chord's modifiers not already held, in press
// order) pressed once, the key pressed and released, then `pressed` released in reverse order.
std::vector<KeyStroke> chordStrokes(const LinuxKey& key, const std::vector<LinuxModifier>& pressed);

// The key that opens the desktop's overview when tapped alone.
LinuxKey superKey();

class DesktopIntents {
 public:
  // Post this chord.
  struct Post {
    LinuxChord chord;
    friend bool operator==(const Post&, const Post&) = default;
  };
  // Lock the session through the session manager; never a key.
  struct LockSession {
    friend bool operator==(const LockSession&, const LockSession&) = default;
  };
  // Post nothing: no shortcut for it is common to Linux desktops.
  struct PostNothing {
    friend bool operator==(const PostNothing&, const PostNothing&) = default;
  };
  using Action = std::variant<Post, LockSession, PostNothing>;

  // What an intent does here; none for a shortcut whose key the key table does not know.
  static std::optional<Action> actionOf(const DesktopIntent& intent);

  // Locks the caller's session; it logs its own failures.
  using LockSessionFunction = std::function<void()>;

  explicit DesktopIntents(LockSessionFunction lockSession = {}) : lockSession_(std::move(lockSession)) {}

  // Handles one intent: answers the chord to post whole, or none when nothing is posted (locked,
  // logged or dropped).
  std::optional<LinuxChord> chordToPost(const DesktopIntent& intent);

  // Handles one intent as the key strokes to post, in order (chordStrokes); `heldFlags` answers
  // the modifiers already held, asked only for a chord that has modifiers. Empty when nothing is
  // posted.
  std::vector<KeyStroke> strokesToPost(const DesktopIntent& intent, const std::function<EventFlags()>& heldFlags);

  // Handles one key-down or key-up event of a binding: answers the chord to press or release, or
  // none when nothing is posted.
  std::optional<LinuxChord> chordToPost(std::uint16_t virtualKeyCode, EventFlags flags, bool keyDown);

  // Key events and shortcuts whose virtual key code the key table does not know.
  std::size_t droppedKeys() const { return droppedKeys_; }

 private:
  LockSessionFunction lockSession_;
  std::size_t droppedKeys_ = 0;
  bool nothingLogged_ = false;
  Logger logger_{"EventOutput"};
};

// What a Linux output needs of the session besides its device.
struct DesktopOutputHooks {
  // Locks the caller's session (none: the lock gesture is logged and does nothing).
  DesktopIntents::LockSessionFunction lockSession{};
  // Runs a task once the current dispatch has returned to the main loop (none: at once, after the
  // event). The Control held over a burst of zoom notches is released there.
  std::function<void(std::function<void()>)> afterDispatch{};
};

}  // namespace orvelo
