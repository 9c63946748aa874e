#pragma once
// What a key chord of event output means on a Linux desktop, and what both Linux outputs post
// for it.
//
// Event output speaks in another desktop's chords (a virtual key with Command, Control, Option,
// Shift or Fn). Translated key by key some of them do harm here: Control+Command+Q (lock the
// screen) would be Ctrl+Q, which quits the front application; Fn+N (notifications) would type
// "n"; Command+[ (back) would be Ctrl+[, Escape in terminals. The table in DesktopIntents.cpp,
// read top to bottom, names each chord's intent and this desktop's counterpart. A chord it does
// not list is posted as its key with the translated modifiers (KeyTranslation.h: Command and
// Control are Ctrl, Option is Alt, Fn is dropped).
//
// A chord arrives as a key-down and a key-up event; each is resolved on its own, so the key-down
// of a posted chord presses its key and the key-up releases it (the overview's Super key is a
// tap). The lock happens on the key-down and its key-up does nothing.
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
#include "ports/EventOutput.h"

namespace orvelo {

// A key with the modifiers pressed around it, in press order.
struct LinuxChord {
  LinuxKey key;
  std::vector<LinuxModifier> modifiers;
  friend bool operator==(const LinuxChord&, const LinuxChord&) = default;
};

// The key that opens the desktop's overview when tapped alone.
LinuxKey superKey();

class DesktopIntents {
 public:
  enum class Intent : std::uint8_t {
    back,
    forward,
    undo,
    closeWindow,
    confirm,
    zoomIn,
    zoomOut,
    overview,
    applicationWindows,
    workspaceLeft,
    workspaceRight,
    notifications,
    lockScreen,
    // Not in the table: the key with its translated modifiers.
    plainKey,
  };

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

  struct Resolution {
    Intent intent = Intent::plainKey;
    Action action;
    friend bool operator==(const Resolution&, const Resolution&) = default;
  };

  // The intent of a chord and what it does here; none when the key is one the key table does
  // not know.
  static std::optional<Resolution> resolve(std::uint16_t virtualKeyCode, EventFlags flags);

  static std::string_view toString(Intent intent);

  // The chord event output sends for an intent (its first row); none for the plain key.
  struct Chord {
    std::uint16_t virtualKeyCode = 0;
    EventFlags flags = 0;
    friend bool operator==(const Chord&, const Chord&) = default;
  };
  static std::optional<Chord> chordOf(Intent intent);

  // Whether starting `program` with `arguments` is event output's launcher of the overview (the
  // left-edge swipe starts the other desktop's overview program by name).
  static bool launchesOverview(const std::string& program, const std::vector<std::string>& arguments);

  // Locks the caller's session; it logs its own failures.
  using LockSessionFunction = std::function<void()>;

  explicit DesktopIntents(LockSessionFunction lockSession = {}) : lockSession_(std::move(lockSession)) {}

  // Handles one key-down or key-up event: answers the chord to press or release, or none when
  // nothing is posted (locked, logged or dropped).
  std::optional<LinuxChord> chordToPost(std::uint16_t virtualKeyCode, EventFlags flags, bool keyDown);

  // Key events whose virtual key code the key table does not know.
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
