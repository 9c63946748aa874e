// The capture gate and the preparation of one touchscreen attachment: whether it is ignored,
// listened to shared until a real touch proves it, captured at once, or left waiting for the
// display it belongs to. Preparation runs again whenever something that matters to the
// attachment changes, so each rule reads the record's current state. Main thread only.

#include <vector>

#include "activation/FeatureModePlan.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DevicePassiveListener.h"
#include "decoding/HIDFeatureLayout.h"

namespace orvelo {

// Nothing happens when the flag already holds the requested value, so repeated calls neither
// release nor prepare anything again and send no change notice.
void DeviceConnection::setCaptureAllowed(bool allowed) {
  if (allowed == state_->captureAllowed) return;
  state_->captureAllowed = allowed;
  // Walk a copy: releasing calls out, and the delegate may change the table meanwhile.
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> records;
  records.reserve(state_->discoveredTouchscreens.size());
  for (const auto& [key, record] : state_->discoveredTouchscreens) records.push_back(record);
  if (!allowed) {
    // Turning capture off first ends any capture selection without keeping a candidate and cancels
    // the runtime's sessions, then stops passive listening and releases each record in the
    // snapshot.
    finishCaptureSelection(std::nullopt);
    if (state_->runtime) state_->runtime->sessions().cancelAll();
    for (const auto& record : records) {
      passiveListener_->stop(record);
      releaseTouchscreen(record);
    }
  } else {
    // Turning capture on runs the full preparation for each record, so each one decides for itself
    // between listening shared, capturing and waiting for its display.
    for (const auto& record : records) prepareTouchscreen(record);
  }
  // The notice is sent in both directions, and only after every record in the snapshot was
  // handled.
  notifyCaptureStateDidChange();
}

// Returns at the first rule that applies, so the order decides the outcome: released records, then
// display deferral, then the mode journal, then raw-report devices, then a validated profile or
// learned candidate, and otherwise shared listening.
void DeviceConnection::prepareTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  if (!state_->captureAllowed || !t || !t->device) return;
  HidDevice& device = *t->device;
  // A keyboard-capable interface is never listened to or captured, whatever else it declares.
  if (t->isKeyboard()) return;

  // A released record is never acquired here; at most it listens shared, either for a pending mode
  // recovery, for a display-return recovery or while idle recovery is observing.
  if (t->captureReleased) {
    if (t->hasPendingModeRecovery()) {
      passiveListener_->start(t, false);
      return;
    }
    if (t->displayReturnRecovery && t->lastReleaseReason == CaptureReleaseReason::targetUnavailable) {
      // Listening starts only when the recovery has not yet been attempted and its target display
      // is visible; either way the record returns without reaching the idle rule.
      if (!t->displayReturnRecovery->attempted && state_->visibleDisplays.contains(t->displayReturnRecovery->target)) {
        passiveListener_->start(t, false);
      }
      return;
    }
    if (t->recovery.idle == TouchAttachmentRecovery::IdleRecovery::observing) passiveListener_->start(t, false);
    return;
  }

  // Deferral is checked before the journal, so a record waiting for its display is not observed
  // even when a journal record exists.
  if (deferInitialCaptureForDisplay(t)) return;

  if (hasModeJournalRecord(device)) {
    // Marks the record as observation-only, which makes hasPendingModeRecovery-style checks keep
    // it from being captured later.
    t->interruptedModeRecovery = ModeWriteJournal::Recovery::observationOnly;
    logger_.info("Pending touch mode recovery; starting passive observation");
    passiveListener_->start(t, false);
    return;
  }

  if (usesWCHRawReports(device, state_->wchDescriptorDigest)) {
    acquireTouchscreen(t, false, false, false, std::nullopt);
    return;
  }

  // Profile and learned-candidate shortcuts apply only before any mode write was attempted on this
  // record; after one, the record goes straight to shared listening below.
  if (!t->recovery.modeWriteAttempted) {
    const auto identity = rawDeviceIdentity(device);
    const auto profile = identity ? validatedExactProfile(device) : std::nullopt;
    // A validated exact profile captures at once, unless it has a descriptor hash and a passive
    // button report ID and a cookie for that report is found; then the record listens shared with
    // that cookie.
    if (profile) {
      const auto& entry = profile->entry;
      if (entry.descriptorHash && entry.passiveButtonReportID) {
        if (const auto cookie = passiveMouseButtonCookie(device, entry.passiveButtonReportID)) {
          t->passiveButtonCookie = cookie;
          passiveListener_->start(t, false);
          return;
        }
      }
      acquireTouchscreen(t, false, false, false, std::nullopt);
      return;
    }
    // A legacy learned candidate captures only when the descriptor's feature layouts parse and the
    // plan accepts the candidate against them; any other outcome falls through to shared
    // listening.
    if (const auto candidate = modeTrials_->legacyLearnedCandidate(device)) {
      const auto descriptor = device.property("ReportDescriptor");
      const auto* bytes = descriptor ? descriptor->data() : nullptr;
      if (bytes) {
        const auto layouts = HIDFeatureLayout::parse(*bytes, HIDFeatureLayout::kFeatureTag);
        if (layouts && FeatureModePlan::canConsiderLegacyCandidate(*candidate, *layouts)) {
          acquireTouchscreen(t, false, false, false, std::nullopt);
          return;
        }
      }
    }
  }

  // A cookie found earlier is kept; otherwise a lookup without a report ID is tried, and listening
  // starts whether or not it finds one.
  if (!t->passiveButtonCookie) t->passiveButtonCookie = passiveMouseButtonCookie(device, std::nullopt);
  passiveListener_->start(t, false);
}

bool DeviceConnection::deferInitialCaptureForDisplay(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  // Every path that returns false clears the pending display, so a record that no longer qualifies
  // forgets an earlier deferral.
  const auto noDeferral = [&] {
    t->displayPendingBeforeCapture.reset();
    return false;
  };
  // Only a first capture is deferred: released records, records after a mode write and records
  // without a preference identity never are.
  if (t->captureReleased || t->recovery.modeWriteAttempted || !t->modePreferenceIdentity) return noDeferral();
  const auto& identity = *t->modePreferenceIdentity;
  if (modeTrials_->isAmbiguous(identity)) return noDeferral();
  // The identity must be unambiguous to the mode trials and also among the preference identities
  // of all discovered records, this one included.
  std::vector<std::optional<InstanceKey>> identities;
  identities.reserve(state_->discoveredTouchscreens.size());
  for (const auto& [key, record] : state_->discoveredTouchscreens) identities.push_back(record->modePreferenceIdentity);
  if (!ModeVerificationStore::hasUnambiguousPreferenceIdentity(identity, identities)) return noDeferral();

  const auto delegate = state_->delegate.lock();
  if (!delegate) return noDeferral();
  const auto display =
      delegate->deviceConnectionDeferredCaptureDisplay(*this, identity, profileMatchContext(*t->device).descriptorHash);
  if (!display) return noDeferral();
  // The log line is written only when the pending display changes, since preparation runs again
  // often.
  if (t->displayPendingBeforeCapture != display) {
    logger_.info("Touch capture deferred until its confirmed display returns");
  }
  t->displayPendingBeforeCapture = display;
  // A deferred record also stops shared listening, so it is neither observed nor captured until a
  // later preparation stops deferring it.
  passiveListener_->stop(t);
  return true;
}

std::vector<std::shared_ptr<DiscoveredTouchscreen>> DeviceConnection::uncapturedEndpoints() const {
  std::vector<std::shared_ptr<DiscoveredTouchscreen>> endpoints;
  for (const auto& [key, record] : state_->discoveredTouchscreens) {
    if (!state_->connectedDevices.contains(key)) endpoints.push_back(record);
  }
  return endpoints;
}

std::optional<ActivationCandidateProvider::ValidatedProfile> DeviceConnection::validatedExactProfile(
    HidDevice& device) const {
  // Returns nothing without an identity or a stored profile; the capability probe is handed over
  // as a callback rather than run here.
  const auto identity = rawDeviceIdentity(device);
  if (!identity) return std::nullopt;
  const auto context = profileMatchContext(device);
  const auto profile = profileStore().find(identity->vendorID, identity->productID, context);
  if (!profile) return std::nullopt;
  return ActivationCandidateProvider::validatedExactProfile(profile, identity->vendorID, identity->productID, context,
                                                            [&] { return FeatureReportProbe::capabilities(device, *ports_.clock); });
}

// Only the existence of the per-device record decides; an unknown identity skips the check.
bool DeviceConnection::hasModeJournalRecord(const HidDevice& device) {
  const auto identity = rawDeviceIdentity(device);
  return identity && modeWriteJournal().hasRecord(identity->vendorID, identity->productID);
}

const DeviceProfileStore& DeviceConnection::profileStore() const {
  // An injected profile store takes precedence over the shared one.
  return ports_.profiles ? *ports_.profiles : DeviceProfileStore::shared();
}

}  // namespace orvelo
