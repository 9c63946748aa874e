// Placeholders for the output that the magnify backends and application routing own: the pinch,
// rotate, swipe, edge-swipe and stroke rows of the dispatch, and the backend and
// foreground-application steps of construction, cancellation and the two-finger preparation.
// They post nothing and submit nothing; the work that builds those backends and that routing
// replaces every function here and removes this file.

#include "output/EventInjector.h"

namespace orvelo {

void EventInjector::prepareRoutedOutput() {}

void EventInjector::cancelRoutedBackends() {}

void EventInjector::prepareTwoFingerRouting(Point) {}

std::optional<TouchGestureOutput> EventInjector::injectRoutedRow(const GestureEvent& event) {
  using Kind = GestureEvent::Kind;
  switch (event.kind()) {
    case Kind::magnifyBegan:
    case Kind::rotateBegan:
      // A pinch or rotation stops momentum whatever it is routed to.
      stopAllMomentum();
      break;
    case Kind::mouseMove:
    case Kind::tap:
    case Kind::doubleTap:
    case Kind::objectClick:
    case Kind::dragBegan:
    case Kind::dragChanged:
    case Kind::dragEnded:
    case Kind::contextMenu:
    case Kind::selectionDragBegan:
    case Kind::scrollBegan:
    case Kind::scrollChanged:
    case Kind::scrollEnded:
    case Kind::scrollCancelled:
    case Kind::magnifyChanged:
    case Kind::magnifyEnded:
    case Kind::rotateChanged:
    case Kind::rotateEnded:
    case Kind::twoFingerTap:
    case Kind::threeFingerDragBegan:
    case Kind::threeFingerDragChanged:
    case Kind::threeFingerDragEnded:
    case Kind::strokeRecognized:
    case Kind::twoFingerSwipeLeft:
    case Kind::twoFingerSwipeRight:
    case Kind::threeFingerSwipeLeft:
    case Kind::threeFingerSwipeRight:
    case Kind::threeFingerSwipeUp:
    case Kind::threeFingerSwipeDown:
    case Kind::fourFingerSwipeUp:
    case Kind::fourFingerSwipeDown:
    case Kind::fourFingerSwipeLeft:
    case Kind::fourFingerSwipeRight:
    case Kind::edgeSwipeFromLeft:
    case Kind::edgeSwipeFromRight:
      break;
  }
  return std::nullopt;
}

}  // namespace orvelo
