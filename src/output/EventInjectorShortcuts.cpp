// Swipes, edge swipes and strokes as key shortcuts (key pairs, or desktop key scripts for the
// Control-arrow commands the desktop honours only from its own scripting), the Mission Control
// launcher, and rotation: rotate events for photo applications, Option-arrow presses for maps.

#include <cmath>
#include <string>
#include <vector>

#include "output/EventInjector.h"
#include "output/OverviewLaunch.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// Virtual key codes of the ANSI layout.
constexpr std::uint16_t kKeyQ = 12;
constexpr std::uint16_t kKeyW = 13;
constexpr std::uint16_t kKeyZ = 6;
constexpr std::uint16_t kKeyN = 45;
constexpr std::uint16_t kKeyReturn = 36;
constexpr std::uint16_t kKeyRightBracket = 30;
constexpr std::uint16_t kKeyLeftBracket = 33;
constexpr std::uint16_t kKeyLeftArrow = 123;
constexpr std::uint16_t kKeyRightArrow = 124;
constexpr std::uint16_t kKeyDownArrow = 125;
constexpr std::uint16_t kKeyUpArrow = 126;

// Where Mission Control is looked for, in this order; without either it is started by name.
constexpr const char* kMissionControlPaths[] = {
    "/System/Applications/Mission Control.app",
    "/Applications/Mission Control.app",
};

}  // namespace

void EventInjector::injectShortcut(GestureEvent::Kind kind) {
  using Kind = GestureEvent::Kind;
  const bool natural = settings_.naturalScroll.get();
  switch (kind) {
    case Kind::twoFingerSwipeLeft:
    case Kind::threeFingerSwipeLeft:
      postKeyboardPair(kKeyLeftBracket, EventFlag::command);
      return;
    case Kind::twoFingerSwipeRight:
    case Kind::threeFingerSwipeRight:
      postKeyboardPair(kKeyRightBracket, EventFlag::command);
      return;
    case Kind::threeFingerSwipeUp:
    case Kind::fourFingerSwipeUp:
      postSystemKey(kKeyUpArrow, EventFlag::control);
      return;
    case Kind::threeFingerSwipeDown:
    case Kind::fourFingerSwipeDown:
      postSystemKey(kKeyDownArrow, EventFlag::control);
      return;
    case Kind::fourFingerSwipeLeft:
      // Natural scrolling moves the content with the fingers, so the space to the right follows.
      postSystemKey(natural ? kKeyRightArrow : kKeyLeftArrow, EventFlag::control);
      return;
    case Kind::fourFingerSwipeRight:
      postSystemKey(natural ? kKeyLeftArrow : kKeyRightArrow, EventFlag::control);
      return;
    case Kind::edgeSwipeFromLeft:
      if (usesSystemInput_) {
        // Later on the main queue, so the gesture dispatch returns before the application opens.
        services_.mainQueue->post([workspace = services_.workspace] {
          if (workspace) launchMissionControl(*workspace);
        });
      }
      return;
    case Kind::edgeSwipeFromRight:
      postKeyboardPair(kKeyN, EventFlag::fn);
      return;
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
      // Dispatched by their own rows.
      return;
  }
}

void EventInjector::postKeyboardPair(std::uint16_t keyCode, EventFlags flags) {
  auto down = services_.output->createKeyboardEvent(src_, keyCode, true);
  auto up = services_.output->createKeyboardEvent(src_, keyCode, false);
  if (!down || !up) return;
  down->flags = flags;
  up->flags = flags;
  postGestureEvent_(*down);
  postGestureEvent_(*up);
}

void EventInjector::postSystemKey(std::uint16_t keyCode, EventFlags flags) {
  if (usesSystemInput_ && !useCGEventForSystemKeys_) {
    postAppleScriptKey(keyCode, flags);
  } else {
    postKeyboardPair(keyCode, flags);
  }
}

void EventInjector::postAppleScriptKey(std::int64_t keyCode, EventFlags flags) {
  // Built only from the integer key code and fixed words.
  std::string source = "tell application \"System Events\" to key code " + std::to_string(keyCode);
  if (flags & EventFlag::control) {
    source += " using control down";
  } else if (flags & EventFlag::command) {
    source += " using command down";
  }
  if (const auto found = compiledScripts_.find(source); found != compiledScripts_.end()) {
    services_.systemKeyScript->execute(found->second);
    return;
  }
  const auto script = services_.systemKeyScript ? services_.systemKeyScript->compile(source) : std::nullopt;
  if (!script) {
    logger_.error("NSAppleScript init failed for key {}", keyCode);
    return;
  }
  compiledScripts_.emplace(source, *script);
  services_.systemKeyScript->execute(*script);
}

void EventInjector::postStrokeAction(const std::string& name) {
  if (name == "L") {
    postKeyboardPair(kKeyQ, EventFlag::control | EventFlag::command);
  } else if (name == "O") {
    postSystemKey(kKeyUpArrow, EventFlag::control);
  } else if (name == "Z") {
    postKeyboardPair(kKeyZ, EventFlag::command);
  } else if (name == "V") {
    postKeyboardPair(kKeyReturn, 0);
  } else if (name == "X") {
    postKeyboardPair(kKeyW, EventFlag::command);
  }
}

void EventInjector::launchMissionControl(Workspace& workspace) {
  for (const char* path : kMissionControlPaths) {
    if (workspace.fileExists(path)) {
      (void)workspace.openApplication(path);
      return;
    }
  }
  // A failure to start it is ignored: the swipe simply does nothing.
  (void)workspace.launch(std::string(overviewLaunchProgram()), overviewLaunchArguments());
}

std::string_view overviewLaunchProgram() { return "/usr/bin/open"; }

const std::vector<std::string>& overviewLaunchArguments() {
  static const std::vector<std::string> arguments{"-a", "Mission Control"};
  return arguments;
}

bool isOverviewLaunch(std::string_view program, const std::vector<std::string>& arguments) {
  return program == overviewLaunchProgram() && arguments == overviewLaunchArguments();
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
