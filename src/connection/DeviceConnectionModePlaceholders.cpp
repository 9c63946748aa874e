// The Device Mode members of activation that the device layer's own code calls, answering as a
// layer that never wrote a Device Mode: no learned candidate or journal record found, nothing to
// reconcile, every restore confirmed, no mode scope, no history, no trial, and a transport that
// refuses every write. The mode history and mode write work replace them.

#include "connection/DeviceConnection.h"

namespace orvelo {

std::shared_ptr<DeviceConnection::Runtime> DeviceConnection::makeRuntime() {
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  return Runtime::create(
      ActivationSessionRegistry<HIDDeviceKey>::onMainQueue(ports_.mainQueue),
      [](const HIDDeviceKey&, std::span<const std::uint8_t>) {
        return ActivationSendResult::failed(statusCode(HidStatus::unsupported));
      },
      [](std::int64_t, std::int64_t, std::span<const std::uint8_t>) {},
      [](std::int32_t status) { return ioReturnDescription(status); },
      [weak](ConnectionMode mode) {
        const auto layer = weak.lock();
        if (!layer) return;
        if (auto delegate = layer->delegate()) delegate->deviceConnectionModeDidChange(*layer, mode);
      });
}

std::optional<ActivationCandidate> DeviceConnection::legacyLearnedCandidate(const HidDevice&) const {
  return std::nullopt;
}

// Without a journal there is nothing to compare: the recovery the record holds stands.
void DeviceConnection::reconcileInterruptedMode(DiscoveredTouchscreen&, const std::optional<std::string>&) {}

bool DeviceConnection::restoreMode(DiscoveredTouchscreen&, HIDDeviceKey) { return true; }

// An identity seen on a second attachment is ambiguous from then on.
bool DeviceConnection::observeModeIdentity(const std::optional<InstanceKey>& identity, bool alreadyDiscovered) {
  if (!identity) return false;
  if (alreadyDiscovered) ambiguousModeUnits_.insert(*identity);
  return ambiguousModeUnits_.contains(*identity);
}

bool DeviceConnection::hasUniqueModeIdentity(const InstanceKey& identity) const {
  return !ambiguousModeUnits_.contains(identity);
}

std::optional<ModeCandidateSequence::Scope> DeviceConnection::modeSequenceScope(const DiscoveredTouchscreen&) const {
  return std::nullopt;
}

bool DeviceConnection::hasPriorScopedModeSuccess(const DiscoveredTouchscreen&) const { return false; }

bool DeviceConnection::hasPriorScopedCandidateSuccess(const DiscoveredTouchscreen&, const FeatureModePlan&) const {
  return false;
}

void DeviceConnection::submitAutomaticMode(DiscoveredTouchscreen&, HIDDeviceKey, bool) {}

bool DeviceConnection::observeAutomaticMode(DiscoveredTouchscreen&, const ConnectedDevice&, HIDDeviceKey,
                                            const TouchFrame&, double) {
  return false;
}

void DeviceConnection::finishInconclusiveMode(DiscoveredTouchscreen&, HIDDeviceKey) {}

void DeviceConnection::clearAutomaticModeTrial(DiscoveredTouchscreen& record) {
  if (record.automaticModeExpiry) record.automaticModeExpiry->cancel();
  record.automaticModeExpiry.reset();
  record.automaticModeInputBaseline.reset();
  const bool hadTrial = record.automaticModeTrial.has_value();
  record.automaticModeTrial.reset();
  if (hadTrial) notifyCaptureStateDidChange();
}

}  // namespace orvelo
