// The setup check's watch on a controller's mouse-mode button: some controllers signal their mode
// through a companion mouse collection of the touchscreen interface, whose Button 1 a reviewed
// profile names. While armed (by the check's input observation), each value of that element in
// the target's current input epoch is a press or a release the check hears about, and a release
// confirmed once the input is at rest lets a prepared next mode be written. Main thread only.

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {

namespace {

enum class MouseButtonOutcome { none, nonBoolean, press, release };

// One value of the watched mouse-mode button; changes `contact` as the watch rules say.
MouseButtonOutcome observeMouseButton(WizardMouseContact& contact, std::int64_t value, std::uint64_t timestamp) {
  contact.lastTimestamp = timestamp;
  if (value > 1) {
    contact.latestMatchedRelease.reset();
    contact.isDown = true;
    contact.sawValidPress = false;
    return MouseButtonOutcome::nonBoolean;
  }
  if (value == 1) {
    if (contact.isDown && contact.sawValidPress) return MouseButtonOutcome::none;
    contact.latestMatchedRelease.reset();
    contact.isDown = true;
    contact.sawValidPress = true;
    return MouseButtonOutcome::press;
  }
  if (value == 0 && contact.isDown) {
    const bool wasValid = contact.sawValidPress;
    contact.isDown = false;
    contact.sawValidPress = false;
    if (!wasValid) return MouseButtonOutcome::none;
    contact.latestMatchedRelease = timestamp;
    return MouseButtonOutcome::release;
  }
  contact.isDown = false;
  contact.sawValidPress = false;
  return MouseButtonOutcome::none;
}

}  // namespace

bool DeviceSetupCheck::watchMouseButton(HIDDeviceKey deviceKey, const HIDElement& element, std::int64_t integerValue,
                                        std::uint64_t timestamp, DiscoveredTouchscreen* record,
                                        InputStreamObservation& observation) {
  if (!mouseButton_ || layer_.state_->connectedDevices.size() != 1 || !isReadyTarget(deviceKey) ||
      element.cookie != mouseButton_->cookie || mouseButton_->epoch != observation.inputEpoch().generation() ||
      timestamp <= mouseButton_->lastTimestamp) {
    return false;
  }
  auto contact = *mouseButton_;
  const auto outcome = observeMouseButton(contact, integerValue, timestamp);
  mouseButton_ = contact;
  auto resetIdle = [&] {
    if (record && record->serialModeIdle) {
      record->serialModeIdle->idleEpoch.reset();
      record->serialModeIdle->sawTipRelease = false;
    }
  };
  switch (outcome) {
    case MouseButtonOutcome::none:
      break;
    case MouseButtonOutcome::nonBoolean:
      resetIdle();
      observation.setLastError("Mouse-mode button delivered a non-Boolean value");
      break;
    case MouseButtonOutcome::press:
      resetIdle();
      if (const auto delegate = layer_.state_->delegate.lock()) {
        delegate->deviceConnectionDidObserveWizardMouseButton(layer_, true, deviceKey);
      }
      break;
    case MouseButtonOutcome::release: {
      if (const auto delegate = layer_.state_->delegate.lock()) {
        delegate->deviceConnectionDidObserveWizardMouseButton(layer_, false, deviceKey);
      }
      const Uuid generation = layer_.runtime().wizardGeneration();
      layer_.postIfStillCurrent([deviceKey, generation, contact, timestamp](const auto& layer) {
        layer->setupCheck_->confirmMouseRelease(deviceKey, generation, contact, timestamp);
      });
      break;
    }
  }
  return true;
}

void DeviceSetupCheck::confirmMouseRelease(HIDDeviceKey key, const Uuid& wizardGeneration,
                                           const WizardMouseContact& contact, std::uint64_t timestamp) {
  if (!layer_.state_->runtime || layer_.state_->runtime->wizardGeneration() != wizardGeneration) return;
  if (wizardInputEpoch() != contact.epoch) return;
  if (!mouseButton_ || mouseButton_->latestMatchedRelease != timestamp) return;
  if (!canCheckModeWithoutDisplay(key, true)) return;
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return;
  const auto observation = found->second.inputObservation;

  auto& gate = observation->reopenedElementGate();
  if (gate.waitingForLift) {
    if (timestamp != 0 && timestamp >= gate.lastTimestamp && gate.pressedTips.empty()) gate.waitingForLift = false;
  }
  if (observation->isAwaitingLift()) return;

  layer_.logger_.info("Guided mouse-mode release confirmed for the current input session");
  if (const auto known = layer_.state_->discoveredTouchscreens.find(key);
      known != layer_.state_->discoveredTouchscreens.end()) {
    auto& idle = known->second->serialModeIdle;
    if (idle && idle->epoch == contact.epoch && idle->pressedTips.empty() && !idle->rawContactsAreDown) {
      idle->idleEpoch = contact.epoch;
    }
  }
  if (const auto delegate = layer_.state_->delegate.lock()) {
    delegate->deviceConnectionDidObserveWizardMouseRelease(layer_, key);
  }
}

}  // namespace orvelo
