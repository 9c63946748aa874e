// The status rows of the discovered touchscreens, one per attachment, built from the attachment
// records and their connections by the row rules of TouchConnectionStatus.

#include <algorithm>
#include <utility>
#include <vector>

#include "activation/ModeWriteJournal.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "ports/HidReadHealth.h"

namespace orvelo {

std::vector<TouchConnectionStatus> DeviceConnection::touchConnectionStatuses() const {
  std::vector<std::pair<HIDDeviceKey, const DiscoveredTouchscreen*>> ordered;
  ordered.reserve(state_->discoveredTouchscreens.size());
  for (const auto& [key, record] : state_->discoveredTouchscreens) ordered.emplace_back(key, record.get());
  // Oldest discovery first. The key tells when the device object was made, not when its current
  // attachment was found (a device removed and matched again keeps its key); equal times keep key
  // order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second->discoveredAt < b.second->discoveredAt; });

  std::vector<TouchConnectionStatus> rows;
  rows.reserve(ordered.size());
  for (const auto& [key, record] : ordered) {
    TouchConnectionStatus::Facts facts;
    facts.attachmentID = record->attachmentID;
    if (const auto found = state_->connectedDevices.find(key); found != state_->connectedDevices.end()) {
      TouchConnectionStatus::Facts::Connection connection;
      connection.name = found->second.name;
      if (const auto& observation = found->second.inputObservation) {
        connection.inputStatus = observation->connectionStatus();
        connection.scrollUpdates = observation->gestureOutputSubmissions().scrollUpdates;
        connection.zoomUpdates = observation->gestureOutputSubmissions().zoomUpdates;
        connection.maximumContacts = observation->maxContacts();
        connection.singleTrackingVerified = observation->singleTouchTracking().verified();
        connection.fourFingerSwipeRecognized = observation->fourFingerSwipeRecognized();
      }
      facts.connection = std::move(connection);
    }
    facts.automaticModeTrial = record->automaticModeTrial.has_value();
    facts.modeTrialOutput = record->modeTrialOutput;
    facts.watchedPassively = record->passiveSince.has_value();
    facts.captureReleased = record->captureReleased;
    facts.modeRecoveryPending = record->hasPendingModeRecovery();
    facts.waitingForDisplayBeforeCapture = record->displayPendingBeforeCapture.has_value();
    facts.captureLease = record->captureLease;
    facts.lastReleaseReason = record->lastReleaseReason;
    // Readiness needs a lease in its route-loss grace; only then is the input's proof asked for.
    facts.hasVerifiedIdleInput = record->captureLease && record->captureLease->routeLossDeadline &&
                                 verifiedIdleInput(key).has_value();
    facts.readFailure = hidReadFailure(*record->device);
    rows.push_back(TouchConnectionStatus::row(facts));
  }
  return rows;
}

}  // namespace orvelo
