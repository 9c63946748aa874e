// Swipes, edge swipes and strokes as the desktop intents they mean (back, the overview, a
// workspace to one side...), handed whole to event output, and rotation: rotate events for photo
// applications, Option-arrow presses for maps.

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "output/EventInjector.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// The intent of a payload-less gesture; none for the cases dispatched by their own rows and for
// the left-edge swipe, which shows the overview only after the dispatch.
std::optional<DesktopAction> swipeIntent(GestureEvent::Kind kind, bool naturalScroll) {
  using Kind = GestureEvent::Kind;
  switch (kind) {
    case Kind::twoFingerSwipeLeft:
    case Kind::threeFingerSwipeLeft:
      return DesktopAction::back;
    case Kind::twoFingerSwipeRight:
    case Kind::threeFingerSwipeRight:
      return DesktopAction::forward;
    case Kind::threeFingerSwipeUp:
    case Kind::fourFingerSwipeUp:
      return DesktopAction::overview;
    case Kind::threeFingerSwipeDown:
    case Kind::fourFingerSwipeDown:
      return DesktopAction::applicationWindows;
    case Kind::fourFingerSwipeLeft:
      // Natural scrolling moves the content with the fingers, so the workspace to the right follows.
      return naturalScroll ? DesktopAction::workspaceRight : DesktopAction::workspaceLeft;
    case Kind::fourFingerSwipeRight:
      return naturalScroll ? DesktopAction::workspaceLeft : DesktopAction::workspaceRight;
    case Kind::edgeSwipeFromRight:
      return DesktopAction::notifications;
    case Kind::edgeSwipeFromLeft:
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
    case Kind::magnifyBegan:
    case Kind::magnifyChanged:
    case Kind::magnifyEnded:
    case Kind::rotateBegan:
    case Kind::rotateChanged:
    case Kind::rotateEnded:
    case Kind::twoFingerTap:
    case Kind::threeFingerDragBegan:
    case Kind::threeFingerDragChanged:
    case Kind::threeFingerDragEnded:
    case Kind::strokeRecognized:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void EventInjector::injectShortcut(GestureEvent::Kind kind) {
  if (kind == GestureEvent::Kind::edgeSwipeFromLeft) {
    if (usesSystemInput_) {
      // Later on the main queue, so the gesture dispatch returns before the overview opens.
      services_.mainQueue->post([output = services_.output] { output->postIntent(DesktopAction::overview); });
    }
    return;
  }
  if (const auto intent = swipeIntent(kind, settings_.naturalScroll.get())) services_.output->postIntent(*intent);
}

namespace {

// The recogniser's single-stroke shapes; any other name means nothing.
std::optional<DesktopAction> strokeIntent(std::string_view name) {
  if (name == "L") return DesktopAction::lockScreen;
  if (name == "O") return DesktopAction::overview;
  if (name == "Z") return DesktopAction::undo;
  if (name == "V") return DesktopAction::confirm;
  if (name == "X") return DesktopAction::closeWindow;
  return std::nullopt;
}

}  // namespace

void EventInjector::postStrokeAction(const std::string& name) {
  if (const auto intent = strokeIntent(name)) services_.output->postIntent(*intent);
}

void EventInjector::rotateBegan() {
  refreshForegroundApplication();
  stopAllMomentum();
  mapsRotationBackend_->cancel();
  isRotating_ = true;
}

void EventInjector::rotateChanged(Point at, double angleDelta) {
  refreshForegroundApplication();
  if (!isRotating_ || !std::isfinite(angleDelta)) return;
  if (gestureRouter_.usesMapsRotationShortcuts(currentBundleID_)) {
    mapsRotationBackend_->changed(angleDelta);
    return;
  }
  if (!gestureRouter_.shouldInjectRotate(currentCategory_)) return;
  auto event = services_.output->createEvent(src_, SynthEvent::Type::rotate);
  if (!event) return;
  event->location = at;
  // Radians, exactly as recognised.
  event->rotation = angleDelta;
  postGestureEvent_(*event);
}

void EventInjector::rotateEnded() {
  if (usesSystemInput_ && isRotating_ && gestureRouter_.usesMapsRotationShortcuts(currentBundleID_)) {
    logger_.info("Maps rotation ended, Option-left={}, Option-right={}", mapsRotationBackend_->leftPairs(),
                 mapsRotationBackend_->rightPairs());
  }
  isRotating_ = false;
}

}  // namespace orvelo
