#pragma once
// The accessibility identity of a file object under a finger in the file browser, built by the
// surface collector and shared immutably (hold it as std::shared_ptr<const FileObjectMenuIdentity>).
// Gesture recognition keeps the identity of a first click and asks the identity of a second touch
// whether it lands on the same object.

#include <optional>

#include "foundation/Geometry.h"
#include "interaction/TouchSurfaceWindow.h"
#include "ports/AccessibilityElement.h"

namespace orvelo {

struct FileObjectMenuIdentity {
  AccessibilityElementRef element;  // what the hit test returned at `position`
  AccessibilityElementRef root;     // the window element that contains the object
  Rect elementBounds;
  Rect rootBounds;
  TouchSurfaceWindow window;
  Point position;                   // the contact point, global screen coordinates
  AccessibilityElementRef object;   // the file object resolved from `element`
  Rect objectBounds;
  // The pending click position at which a re-hit test found this same object, or another one.
  std::optional<Point> verifiedClickAnchor;
  std::optional<Point> conflictingClickAnchor;

  // Called on the identity of a newer touch with the identity recorded at an earlier click, that
  // click's position (`anchor`) and the newer contact position. True when both touches act on the
  // same object: same window, same root, the same object element (or a different one whose
  // re-hit at this very anchor was verified), and the object's bounds contain both points. An
  // anchor at which a different object was found never matches. No side effects.
  bool matchesClickTarget(const FileObjectMenuIdentity& earlier, Point anchor, Point contact) const;
};

}  // namespace orvelo
