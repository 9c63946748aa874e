// The status rows of the discovered touchscreens, one per attachment, built from the attachment
// records and their connections by the row rules of TouchConnectionStatus.

#include <utility>
#include <vector>

#include "activation/ModeWriteJournal.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "ports/HidReadHealth.h"

namespace orvelo {

std::vector<TouchConnectionStatus> DeviceConnection::touchConnectionStatuses() const {
  std::vector<TouchConnectionStatus> rows;
  writeTouchConnectionStatuses(rows);
  return rows;
}

// The coordinator's mirror asks after every recognised gesture: the order and the rows are
// written into storage kept from the last time.
void DeviceConnection::writeTouchConnectionStatuses(std::vector<TouchConnectionStatus>& rows) const {
  auto& ordered = state_->statusOrderScratch;
  ordered.clear();
  for (const auto& [key, record] : state_->discoveredTouchscreens) ordered.emplace_back(key, record.get());
  // Oldest discovery first. The key tells when the device object was made, not when its current
  // attachment was found (a device removed and matched again keeps its key); equal times keep key
  // order. An insertion sort, stable and without the merge buffer a stable sort takes: the list
  // holds a handful of touchscreens.
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    for (std::size_t j = i; j > 0 && ordered[j].second->discoveredAt < ordered[j - 1].second->discoveredAt; --j) {
      std::swap(ordered[j], ordered[j - 1]);
    }
  }

  rows.resize(ordered.size());
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const auto& [key, record] = ordered[i];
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
    if (record->readHealth) facts.readFailure = record->readHealth->readFailure();
    TouchConnectionStatus::writeRow(facts, rows[i]);
  }
}

}  // namespace orvelo
