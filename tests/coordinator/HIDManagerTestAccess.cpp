// The test access's readers and writers of the coordinator's private state: the one test file
// that includes the coordinator's internal header, so a change of that state recompiles the
// coordinator and this file rather than every coordinator test.

#include "coordinator/HIDManagerHarness.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

const std::optional<HIDDeviceKey>& HIDManagerTestAccess::activeGestureSource(const HIDManager& manager) {
  return manager.state_->activeGestureSource;
}

const std::optional<HIDDeviceKey>& HIDManagerTestAccess::lastGestureSource(const HIDManager& manager) {
  return manager.state_->lastGestureSource;
}

bool HIDManagerTestAccess::hasActiveTouchContacts(const HIDManager& manager) {
  return manager.state_->hasActiveTouchContacts.get();
}

void HIDManagerTestAccess::setActiveGestureSource(HIDManager& manager, std::optional<HIDDeviceKey> key) {
  manager.state_->activeGestureSource = key;
}

bool HIDManagerTestAccess::waitsForContactsToLift(const HIDManager& manager) {
  return manager.state_->waitForDisplayContactsToLift;
}

bool HIDManagerTestAccess::hasSourcePointerRoute(const HIDManager& manager) {
  return manager.state_->sourcePointerRoute != nullptr;
}

const SourcePointerRoute* HIDManagerTestAccess::sourcePointerRoute(const HIDManager& manager) {
  return manager.state_->sourcePointerRoute.get();
}

void HIDManagerTestAccess::beginSourceSequence(HIDManager& manager, HIDDeviceKey key) {
  manager.state_->sourcePointerRoute = std::make_shared<const HIDManager::SourcePointerRoute>(
      HIDManager::SourcePointerRoute{.bounds = Rect{0, 0, 800, 600},
                                     .appKitFrame = Rect{0, 0, 800, 600},
                                     .target = TouchscreenDisplayTarget::session(7, Uuid::random())});
  manager.state_->activeGestureSource = key;
  manager.state_->lastGestureSource = key;
}

}  // namespace orvelo
