// The test access's readers and writers of the coordinator's private state: the one test file
// that includes the coordinator's internal header, so a change of that state recompiles the
// coordinator and this file rather than every coordinator test.

#include "coordinator/HIDManagerHarness.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

const std::optional<HIDDeviceKey>& HIDManagerTestAccess::activeGestureSource(const HIDManager& manager) {
  return manager.state_->framePipeline->activeSource_;
}

const std::optional<HIDDeviceKey>& HIDManagerTestAccess::lastGestureSource(const HIDManager& manager) {
  return manager.state_->framePipeline->lastSource_;
}

bool HIDManagerTestAccess::hasActiveTouchContacts(const HIDManager& manager) {
  return manager.state_->hasActiveTouchContacts.get();
}

void HIDManagerTestAccess::setActiveGestureSource(HIDManager& manager, std::optional<HIDDeviceKey> key) {
  manager.state_->framePipeline->activeSource_ = key;
}

bool HIDManagerTestAccess::waitsForContactsToLift(const HIDManager& manager) {
  return manager.state_->framePipeline->waitsForLift();
}

bool HIDManagerTestAccess::hasSourcePointerRoute(const HIDManager& manager) {
  return manager.state_->framePipeline->sequenceRoute() != nullptr;
}

const SourcePointerRoute* HIDManagerTestAccess::sourcePointerRoute(const HIDManager& manager) {
  return manager.state_->framePipeline->sequenceRoute().get();
}

void HIDManagerTestAccess::beginSourceSequence(HIDManager& manager, HIDDeviceKey key) {
  auto& pipeline = *manager.state_->framePipeline;
  pipeline.sequenceRoute_ = std::make_shared<const HIDManager::SourcePointerRoute>(
      HIDManager::SourcePointerRoute{.bounds = Rect{0, 0, 800, 600},
                                     .appKitFrame = Rect{0, 0, 800, 600},
                                     .target = TouchscreenDisplayTarget::session(7, Uuid::random())});
  pipeline.activeSource_ = key;
  pipeline.lastSource_ = key;
}

}  // namespace orvelo
