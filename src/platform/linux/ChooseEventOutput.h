#pragma once
// Picks the event output of a Linux session by the session's kind:
//   - X11 (the default): XTest when an X display with XTest is reachable, else uinput when its
//     node opens for writing.
//   - Wayland (XDG_SESSION_TYPE=wayland, or WAYLAND_DISPLAY set): uinput only. The X display of
//     such a session is XWayland, whose XTest moves no real pointer and reaches no native window,
//     so taking it would make touch look dead.
//   - ORVELO_EVENT_OUTPUT=xtest|uinput overrides both, for sessions that misreport their kind;
//     only the named output is tried. Any other value is ignored with a warning.
// Whatever cannot be opened leaves an output that cannot carry anything. The log names the
// session kind, the output chosen and why, once, when the choice is made.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "platform/linux/DesktopIntents.h"
#include "ports/EventOutput.h"
#include "ports/EventOutputAvailability.h"

namespace orvelo {

// Reads one environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> processEnvironment(std::string_view name);

enum class SessionKind { x11, wayland };
enum class EventOutputKind { xtest, uinput };

// What the environment says about the session and the outputs to try, in order.
struct EventOutputPlan {
  SessionKind session = SessionKind::x11;
  std::vector<EventOutputKind> outputs;
  // Why these outputs ("WAYLAND_DISPLAY is set", "ORVELO_EVENT_OUTPUT=xtest").
  std::string why;
  // An override value that names no output, to be warned about; none when fine or unset.
  std::optional<std::string> rejectedOverride;

  friend bool operator==(const EventOutputPlan&, const EventOutputPlan&) = default;
};

EventOutputPlan planEventOutput(const EnvironmentLookup& environment);

std::string_view sessionKindText(SessionKind kind);

struct EventOutputOptions {
  // The X display to try; none: $DISPLAY.
  std::optional<std::string> displayName;
  std::string uinputPath = "/dev/uinput";
  // The primary output's top-left corner in root-window pixels (XTest); none: (0, 0).
  std::function<Point()> primaryRootOrigin;
  // The desktop's bounding box in event coordinates (uinput); none: unknown.
  std::function<std::optional<Rect>()> desktopBounds;
  // The session lock and the main loop, for either output.
  DesktopOutputHooks hooks;
  // Where the session kind and the override are read; none: the process environment.
  EnvironmentLookup environment;
};

std::shared_ptr<EventOutput> chooseEventOutput(const EventOutputOptions& options = {});

// The output of a session where nothing can post input: every creation fails, posts, intents and
// warps do nothing, and nothing about the cursor, buttons or modifiers is known.
class UnavailableEventOutput final : public EventOutput, public EventOutputAvailability {
 public:
  explicit UnavailableEventOutput(std::string reason) : reason_(std::move(reason)) {}

  const std::string& reason() const { return reason_; }
  std::optional<std::string> unavailableReason() const override { return reason_; }

  void post(const SynthEvent&) override {}
  void postIntent(const DesktopIntent&) override {}
  void warp(Point) override {}
  std::optional<Point> cursorPosition() const override { return std::nullopt; }
  std::optional<bool> primaryButtonDown() const override { return std::nullopt; }
  EventFlags modifierFlags() const override { return 0; }

 protected:
  bool canCreate(SynthEvent::Type) override { return false; }

 private:
  std::string reason_;
};

}  // namespace orvelo
