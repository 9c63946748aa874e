#pragma once
// Picks the event output of a Linux session: XTest when an X display with XTest is reachable,
// else uinput when its node opens for writing, else an output that cannot carry anything. The
// choice is logged, and the last case says why once, when it is made.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "platform/linux/DesktopIntents.h"
#include "ports/EventOutput.h"

namespace orvelo {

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
};

std::shared_ptr<EventOutput> chooseEventOutput(const EventOutputOptions& options = {});

// The output of a session where nothing can post input: every creation fails, posts and warps do
// nothing, and nothing about the cursor, buttons or modifiers is known.
class UnavailableEventOutput final : public EventOutput {
 public:
  explicit UnavailableEventOutput(std::string reason) : reason_(std::move(reason)) {}

  const std::string& reason() const { return reason_; }

  void post(const SynthEvent&) override {}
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
