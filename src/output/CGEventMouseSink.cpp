/*
 * Builds mouse events from one tagged source, marks each with the process marker and posts them
 * through the event-output port. Gestures of several events create every event first and post only
 * when all of them exist.
 */
#include "output/CGEventMouseSink.h"

#include "output/InteractionEventIdentity.h"

namespace orvelo {

using Type = SynthEvent::Type;

CGEventMouseSink::CGEventMouseSink(std::shared_ptr<EventOutput> output)
    : output_(std::move(output)), src_(EventSource{EventSource::State::hidSystem}) {
  // The source is tagged once here, before any event is created from it.
  InteractionEventIdentity::tag(*src_);
}

std::optional<SynthEvent> CGEventMouseSink::mouseEvent(Type type, Point position, MouseButton button,
                                                       std::int64_t clickState) {
  auto event = output_->createMouseEvent(src_, type, position, button);
  if (!event) return std::nullopt;
  // A zero or negative value leaves the click state the port set on creation.
  if (clickState > 0) event->clickState = clickState;
  InteractionEventIdentity::stamp(*event);
  return event;
}

void CGEventMouseSink::post(Type type, Point position, MouseButton button, std::int64_t clickState) {
  auto event = mouseEvent(type, position, button, clickState);
  if (!event) {
    logger_.error("post failed — CGEvent init returned nil for type {}", static_cast<std::uint32_t>(type));
    return;
  }
  output_->post(*event);
}

std::optional<std::pair<SynthEvent, SynthEvent>> CGEventMouseSink::clickPair(Point position, std::int64_t clickState,
                                                                             MouseButton button) {
  const bool right = button == MouseButton::right;
  // Both events are created before either is posted, so a failed creation never leaves a button
  // down without its up.
  auto down = mouseEvent(right ? Type::rightMouseDown : Type::leftMouseDown, position, button, clickState);
  auto up = mouseEvent(right ? Type::rightMouseUp : Type::leftMouseUp, position, button, clickState);
  if (!down || !up) {
    logger_.error("Could not create a complete mouse click pair");
    return std::nullopt;
  }
  return std::pair{std::move(*down), std::move(*up)};
}

bool CGEventMouseSink::postClick(Point position, std::int64_t clickState) {
  auto pair = clickPair(position, clickState, MouseButton::left);
  if (!pair) return false;
  output_->post(pair->first);
  output_->post(pair->second);
  return true;
}

bool CGEventMouseSink::postSecondaryClick(Point position) {
  // A click state of 0 keeps the port's own click state on both events.
  auto pair = clickPair(position, 0, MouseButton::right);
  if (!pair) return false;
  output_->post(pair->first);
  output_->post(pair->second);
  return true;
}

bool CGEventMouseSink::beginSelectionDrag(Point position) {
  // A complete click with click state 1, then a held press with click state 2, reads as a double
  // click held down, the start of a selection drag. The press is created before anything is
  // posted.
  auto pair = clickPair(position, 1, MouseButton::left);
  if (!pair) return false;
  auto press = mouseEvent(Type::leftMouseDown, position, MouseButton::left, 2);
  if (!press) return false;
  output_->post(pair->first);
  output_->post(pair->second);
  output_->post(*press);
  return true;
}

void CGEventMouseSink::warp(Point position) { output_->warp(position); }

Point CGEventMouseSink::currentCursor() { return output_->cursorPosition().value_or(Point{}); }

}  // namespace orvelo
