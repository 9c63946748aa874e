/*
 * Builds the SynthEvent records behind each public creation call. Each call checks its own
 * arguments first, then goes through created, which asks the backend's canCreate and fills in the
 * type, the source's user data and the modifier flags. The call then sets only its own kind's
 * fields. A nullopt from any step means nothing should be posted.
 */
#include "ports/EventOutput.h"

namespace orvelo {

std::optional<SynthEvent> EventOutput::created(const std::optional<EventSource>& source, SynthEvent::Type type) {
  if (!canCreate(type)) return std::nullopt;
  SynthEvent event;
  event.type = type;
  if (source) event.userData = source->userData;
  // A missing source counts like a HID-system source and gets the held modifiers; only a private
  // source starts at zero.
  const bool privateSource = source && source->state == EventSource::State::privateState;
  event.flags = privateSource ? 0 : modifierFlags();
  return event;
}

std::optional<SynthEvent> EventOutput::createMouseEvent(const std::optional<EventSource>& source,
                                                        SynthEvent::Type type, Point location, MouseButton button) {
  // Checked before created, so canCreate is never asked about a type this call rejects, such as
  // keyDown (10).
  if (!isMouseEventType(type)) return std::nullopt;
  auto event = created(source, type);
  if (!event) return std::nullopt;
  event->location = location;
  event->button = button;
  return event;
}

std::optional<SynthEvent> EventOutput::createKeyboardEvent(const std::optional<EventSource>& source,
                                                           std::uint16_t keyCode, bool keyDown) {
  auto event = created(source, keyDown ? SynthEvent::Type::keyDown : SynthEvent::Type::keyUp);
  if (!event) return std::nullopt;
  event->keyCode = keyCode;
  return event;
}

std::optional<SynthEvent> EventOutput::createScrollWheelEvent(const std::optional<EventSource>& source,
                                                              ScrollUnit units, std::uint32_t wheelCount,
                                                              std::int32_t wheel1, std::int32_t wheel2,
                                                              std::int32_t wheel3) {
  // A count of 0 or 4 is refused. Wheels beyond the count are forced to 0, so count 1 with wheel2
  // = 5 stores wheel2 as 0.
  if (wheelCount < 1 || wheelCount > 3) return std::nullopt;
  auto event = created(source, SynthEvent::Type::scrollWheel);
  if (!event) return std::nullopt;
  event->units = units;
  event->wheelCount = wheelCount;
  event->wheel1 = wheel1;
  event->wheel2 = wheelCount >= 2 ? wheel2 : 0;
  event->wheel3 = wheelCount >= 3 ? wheel3 : 0;
  return event;
}

std::optional<SynthEvent> EventOutput::createEvent(const std::optional<EventSource>& source, SynthEvent::Type type) {
  return created(source, type);
}

}  // namespace orvelo
