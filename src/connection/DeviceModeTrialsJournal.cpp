// Mode history, journal: the parts an attachment's journal digests are bound to (the physical
// unit, the HID service in this boot, the USB device and interface in this boot), and the
// reconciliation of a surviving Device Mode write record when a controller of its model appears.
//
// While the answer is pending the attachment is only listened to and no further write goes out,
// so a controller left in a changed mode by a crash or an unplug is never written over blindly.

#include "activation/ActivationCandidateProvider.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/USBHIDRegistry.h"

namespace orvelo {

namespace {

std::optional<Uuid> bootSessionOf(const DeviceConnection::Ports& ports) {
  return ports.bootSession ? ports.bootSession() : ModeWriteJournal::Attachment::currentBootSession();
}

}  // namespace

std::optional<ModeWriteJournal::Unit> DeviceModeTrials::modeJournalUnit(
    const DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash) const {
  if (!record.modeUnitKey || ambiguousModeUnits_.contains(*record.modeUnitKey) || !descriptorHash) return std::nullopt;
  if (!layer_.ports_.registry) return std::nullopt;
  const auto usb = USBHIDRegistry::scope(*layer_.ports_.registry, record.device->registryEntry());
  const auto firmware = layer_.firmwareVersion(*record.device);
  if (!usb || !firmware) return std::nullopt;
  return ModeWriteJournal::Unit{*record.modeUnitKey, *descriptorHash, *firmware, usb->interface};
}

std::optional<ModeWriteJournal::Attachment> DeviceModeTrials::modeJournalAttachment(
    const DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash) const {
  if (!descriptorHash) return std::nullopt;
  const auto boot = bootSessionOf(layer_.ports_);
  const std::uint64_t service = record.device->registryEntry();
  if (!boot || service == 0) return std::nullopt;
  return ModeWriteJournal::Attachment{*boot, service, *descriptorHash};
}

std::optional<ModeWriteJournal::USBAttachment> DeviceModeTrials::modeJournalUSBAttachment(
    const DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash) const {
  if (!descriptorHash || !layer_.ports_.registry) return std::nullopt;
  const auto boot = bootSessionOf(layer_.ports_);
  if (!boot) return std::nullopt;
  const auto usb = USBHIDRegistry::scope(*layer_.ports_.registry, record.device->registryEntry());
  if (!usb) return std::nullopt;
  return ModeWriteJournal::USBAttachment{*boot, usb->parent, usb->interface, *descriptorHash};
}

std::optional<std::vector<std::uint8_t>> DeviceModeTrials::reviewedModeBaseline(
    const DiscoveredTouchscreen& record, std::uint8_t reportID, const std::optional<std::string>& descriptorHash) const {
  const auto identity = layer_.rawDeviceIdentity(*record.device);
  if (!identity) return std::nullopt;
  // With a second controller of the model present, a model-wide baseline cannot tell which of
  // the two was written: this attachment must be the only one.
  std::size_t sameModel = 0;
  bool includesThis = false;
  for (const auto& [key, other] : layer_.state_->discoveredTouchscreens) {
    if (layer_.rawDeviceIdentity(*other->device) != identity) continue;
    ++sameModel;
    includesThis = includesThis || other->attachmentID == record.attachmentID;
  }
  if (sameModel != 1 || !includesThis) return std::nullopt;

  auto& device = *record.device;
  const auto context = layer_.profileMatchContext(device);
  const DeviceProfileStore& profiles = layer_.profileStore();
  const auto validated = ActivationCandidateProvider::validatedExactProfile(
      profiles.find(identity->vendorID, identity->productID, context), identity->vendorID, identity->productID,
      context, [&] { return FeatureReportProbe::capabilities(device, *layer_.ports_.clock); });
  if (!validated) return std::nullopt;
  return validated->entry.recoveryBaseline(reportID, descriptorHash);
}

void DeviceModeTrials::reconcileInterruptedMode(DiscoveredTouchscreen& record,
                                                const std::optional<std::string>& descriptorHash) {
  const auto identity = layer_.rawDeviceIdentity(*record.device);
  if (!identity) return;
  const auto answer = layer_.modeWriteJournal().reconcile(
      identity->vendorID, identity->productID, modeJournalUnit(record, descriptorHash),
      modeJournalAttachment(record, descriptorHash), modeJournalUSBAttachment(record, descriptorHash),
      [&](std::uint8_t reportID) { return reviewedModeBaseline(record, reportID, descriptorHash); },
      [&](std::uint8_t reportID) { return FeatureReportProbe::readReport(*record.device, reportID); });

  if (!answer) {
    // The record is gone (cleared by another holder, say): a pending answer no longer holds, a
    // confirmed one stays true.
    if (record.hasPendingModeRecovery()) {
      record.interruptedModeRecovery.reset();
    }
    return;
  }
  if (record.interruptedModeRecovery != answer) {
    layer_.logger_.info("Interrupted touch mode recovery: {}", pub(toString(*answer)));
  }
  record.interruptedModeRecovery = answer;
}

}  // namespace orvelo
