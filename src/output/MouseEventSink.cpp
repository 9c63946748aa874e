/*
 * Default click, secondary click and selection-drag sequences, each built only from calls to the
 * sink's own post().
 */
#include "output/MouseEventSink.h"

namespace orvelo {

using Type = SynthEvent::Type;

bool MouseEventSink::postClick(Point position, std::int64_t clickState) {
  post(Type::leftMouseDown, position, MouseButton::left, clickState);
  post(Type::leftMouseUp, position, MouseButton::left, clickState);
  return true;
}

bool MouseEventSink::postSecondaryClick(Point position) {
  post(Type::rightMouseDown, position, MouseButton::right, 0);
  post(Type::rightMouseUp, position, MouseButton::right, 0);
  return true;
}

bool MouseEventSink::beginSelectionDrag(Point position) {
  const bool clicked = postClick(position, 1);
  // If an override of postClick answers false, the held press is not posted either.
  if (clicked) post(Type::leftMouseDown, position, MouseButton::left, 2);
  return clicked;
}

}  // namespace orvelo
