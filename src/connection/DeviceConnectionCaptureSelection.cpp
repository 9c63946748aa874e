// The user's capture request and the choice among released touchscreens: with one candidate the
// request captures it; with several, each listens shared and the first one touched and lifted
// alone wins (the passive listener decides and ends the choice). Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DevicePassiveListener.h"

namespace orvelo {

void DeviceConnection::requestCapture() {
  if (state_->captureSelection) return;
  if (const auto endpoint = requestableEndpoint()) {
    acquireTouchscreen(endpoint, /*explicitlyRequested=*/true, /*confirmedPassiveLift=*/false,
                       /*selectedByTouch=*/false, std::nullopt);
  } else {
    beginCaptureSelection();
  }
  notifyCaptureStateDidChange();
}

bool DeviceConnection::canRetryCapture(const DiscoveredTouchscreen& touchscreen) const {
  // An interrupted Device Mode write that is not resolved keeps the attachment from being captured.
  if (touchscreen.hasPendingModeRecovery()) return false;
  if (touchscreen.lastReleaseReason != CaptureReleaseReason::targetUnavailable ||
      !touchscreen.displayReturnRecovery) {
    return true;
  }
  if (state_->visibleDisplays.contains(touchscreen.displayReturnRecovery->target)) return true;
  // Before the first report of routes nothing says the display is missing.
  return !state_->availableOutputTokens.has_value();
}

std::shared_ptr<DiscoveredTouchscreen> DeviceConnection::requestableEndpoint() const {
  if (!state_->captureAllowed) return nullptr;
  const auto uncaptured = uncapturedEndpoints();
  if (uncaptured.size() != 1) return nullptr;
  const auto& endpoint = uncaptured.front();
  if (endpoint->openRetry || endpoint->hasPassiveContacts() || !canRetryCapture(*endpoint) || endpoint->isKeyboard()) {
    return nullptr;
  }
  return endpoint;
}

std::vector<std::shared_ptr<DiscoveredTouchscreen>> DeviceConnection::selectableReleasedEndpoints() const {
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> selectable;
  if (!state_->captureAllowed) return selectable;
  const auto uncaptured = uncapturedEndpoints();
  if (uncaptured.size() < 2) return selectable;
  for (const auto& endpoint : uncaptured) {
    const auto& t = *endpoint;
    if (!t.captureReleased || t.openRetry || !t.pressedTips.empty()) continue;
    if (t.passiveDescriptorInput && t.passiveDescriptorInput->hasContactsInProgress()) continue;
    if (t.hasPendingModeRecovery() || t.isKeyboard()) continue;
    if (t.lastReleaseReason == CaptureReleaseReason::targetUnavailable && t.displayReturnRecovery &&
        !state_->visibleDisplays.contains(t.displayReturnRecovery->target)) {
      continue;
    }
    selectable.push_back(endpoint);
  }
  return selectable;
}

void DeviceConnection::beginCaptureSelection() {
  const auto endpoints = selectableReleasedEndpoints();
  if (endpoints.empty()) return;
  TouchCaptureSelection selection;
  for (const auto& endpoint : endpoints) {
    if (!endpoint->passiveSince) {
      passiveListener_->start(endpoint, /*forCaptureSelection=*/true);
      if (!endpoint->passiveSince) continue;  // its shared open failed: not a candidate
      selection.newlyObserved.insert(endpoint->attachmentID);
    }
    selection.candidates.insert(endpoint->attachmentID);
  }
  if (selection.candidates.empty()) return;
  state_->captureSelection = std::move(selection);
  state_->captureSelectionGeneration = Uuid::random();
}

void DeviceConnection::finishCaptureSelection(const std::optional<Uuid>& keeping) {
  if (!state_->captureSelection) return;
  const auto candidates = std::move(state_->captureSelection->candidates);
  state_->captureSelection.reset();
  state_->captureSelectionGeneration = Uuid::random();
  // A snapshot: stopping may call out and change the table.
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> records;
  for (const auto& [key, record] : state_->discoveredTouchscreens) records.push_back(record);
  for (const auto& record : records) {
    if (!candidates.contains(record->attachmentID) || record->attachmentID == keeping) continue;
    // Also a candidate that was listening before the choice began: the choice ended its purpose.
    passiveListener_->stop(record);
  }
}

}  // namespace orvelo
