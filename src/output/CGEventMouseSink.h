#pragma once
// The production mouse sink: creates each mouse event through the event-output port from its own
// event source (HID system state, tagged with the process marker), stamps it with the marker and
// posts it. Click pairs and the selection drag are all-or-nothing: when any of their events cannot
// be created, none of them is posted, the failure is logged and the operation answers false.
//
// Main thread only, like the port it posts through.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/Logger.h"
#include "output/MouseEventSink.h"
#include "ports/EventOutput.h"

namespace orvelo {

class CGEventMouseSink final : public MouseEventSink {
 public:
  explicit CGEventMouseSink(std::shared_ptr<EventOutput> output);

  void post(SynthEvent::Type type, Point position, MouseButton button, std::int64_t clickState) override;
  bool postClick(Point position, std::int64_t clickState) override;
  bool postSecondaryClick(Point position) override;
  bool beginSelectionDrag(Point position) override;
  void warp(Point position) override;
  // The port's cursor position; (0, 0) when the port cannot tell.
  Point currentCursor() override;

  // The source every event of this sink is created from.
  const std::optional<EventSource>& source() const { return src_; }

 private:
  // A created, stamped mouse event with the click state set when it is positive; none when the
  // port cannot create it.
  std::optional<SynthEvent> mouseEvent(SynthEvent::Type type, Point position, MouseButton button,
                                       std::int64_t clickState);
  // Down and up for `button` (right for the right button, else left); none, logged, when either
  // cannot be created.
  std::optional<std::pair<SynthEvent, SynthEvent>> clickPair(Point position, std::int64_t clickState,
                                                             MouseButton button);

  std::shared_ptr<EventOutput> output_;
  // Always present: a source cannot fail to exist on our ports. Kept optional because every
  // creation call takes an optional source.
  std::optional<EventSource> src_;
  Logger logger_{"CGEventMouseSink"};
};

}  // namespace orvelo
