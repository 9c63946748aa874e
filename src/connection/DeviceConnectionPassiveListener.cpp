// The passive listener: a touchscreen that is not captured is opened shared and listened to until
// one real contact (press, then lift of everything pressed) proves that a finger touched this
// very attachment; then it is handed to exclusive capture. The same listener serves a capture
// selection among several released touchscreens and the timed re-reads of an interrupted Device
// Mode write. The callbacks themselves are in DeviceConnectionPassiveInput.cpp.
//
// Main thread only. Posted steps hold the layer and the record weakly and re-check the listening
// session (`passiveSince`), the selection generation and the progress before they act.

#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceElementLookup.h"
#include "decoding/HidUsages.h"

namespace orvelo {

using Progress = SupportDiagnosticPackage::PassiveTouchProgress;

std::optional<std::uint32_t> DeviceFacts::passiveMouseButtonCookie(const HidDevice& device,
                                                                        std::optional<std::uint8_t> reportID) {
  const DeviceElementLookup lookup(device.elements());
  const auto isCollection = [](const HIDElement* element, std::uint32_t usage) {
    return element->type == HidElementType::collection && element->usagePage == hid::kPageGenericDesktop &&
           element->usage == usage;
  };
  std::optional<std::uint32_t> found;
  for (const auto& element : lookup.elements()) {
    if (!isInputElementType(element.type)) continue;
    if (reportID && element.reportID != *reportID) continue;
    if (element.usagePage != hid::kPageButton || element.usage != 1) continue;
    if (element.logicalMinimum != 0 || element.logicalMaximum != 1) continue;
    const auto parent = lookup.parent(&element);
    if (!parent || !isCollection(*parent, hid::kUsagePointer)) continue;
    const auto grandparent = lookup.parent(*parent);
    if (!grandparent || !isCollection(*grandparent, hid::kUsageMouse)) continue;
    // Two such buttons leave it unclear which one the controller's mouse mode presses.
    if (found) return std::nullopt;
    found = element.cookie;
  }
  return found;
}

void DeviceConnection::startPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& t,
                                               bool forCaptureSelection) {
  if (!captureAllowed_ || !t || !t->device) return;
  const auto device = t->device;
  const auto key = device->key();
  const auto found = discoveredTouchscreens_.find(key);
  if (found == discoveredTouchscreens_.end() || found->second != t) return;
  if (connectedDevices_.contains(key) || t->passiveSince) return;
  // Every path to listening ends here, so no caller can open a keyboard-capable interface.
  if (t->isKeyboard()) return;
  if (t->lastReleaseReason == CaptureReleaseReason::targetUnavailable && t->displayReturnRecovery) {
    if (t->displayReturnRecovery->attempted && !forCaptureSelection) return;
    if (!visibleDisplays_.contains(t->displayReturnRecovery->target)) return;
  }

  const auto status = statusCode(device->open(HidOpenMode::shared));
  t->openStatus = status;
  if (status != 0) {
    logger_.info("Passive touch listener could not open: {}", status);
    if (!forCaptureSelection) scheduleTouchscreenRetry(t, status, false, false);
    return;
  }

  if (t->hasPendingModeRecovery()) {
    if (!t->passiveButtonCookie) {
      std::optional<std::uint8_t> buttonReport;
      if (const auto profile = validatedExactProfile(*device)) buttonReport = profile->entry.passiveButtonReportID;
      t->passiveButtonCookie = passiveMouseButtonCookie(*device, buttonReport);
    }
    modeTrials_->reconcileInterruptedMode(*t, profileMatchContext(*device).descriptorHash);
  }
  if (!forCaptureSelection && resumeDiscoveryAfterVerifiedMode(t)) return;

  // A node another reader kept open may hold reports from before the window.
  device->discardQueuedInput();
  t->passiveSince = ports_.clock->hostTicks();
  t->passiveModeReadbackRetry = ModeReadbackRetry{};
  t->passiveTouchProgress = Progress::waitingForInput;
  t->passiveDescriptorReport.reset();
  logger_.info("Passive touch listener started; mouse-mode button available: {}", t->passiveButtonCookie.has_value());

  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  device->setInputValueCallback([weak, key](HidStatus result, const HidInputValue& value) {
    if (result != HidStatus::success) return;
    if (const auto layer = weak.lock()) layer->observePassiveTouch(key, value);
  });

  // The report path: for a controller without a Tip Switch element (its element values cannot
  // prove a touch), or when a capture ended for a lost display before any return record.
  const bool hasTipSwitch = descriptorFacts(*device, false).hasTipSwitch;
  const bool considerReports =
      !hasTipSwitch || (t->lastReleaseReason == CaptureReleaseReason::targetUnavailable && !t->displayReturnRecovery);
  const auto descriptorProperty = considerReports ? device->property("ReportDescriptor") : std::nullopt;
  if (const auto* descriptor = descriptorProperty ? descriptorProperty->data() : nullptr) {
    std::optional<DescriptorTouchReport> layout;
    if (!t->passiveButtonCookie) layout = DescriptorTouchReport::singleParallelReport(*descriptor);
    if (!layout && !hasTipSwitch) layout = DescriptorTouchReport::soleSingleSlotHybridReport(*descriptor);
    if (layout) {
      const auto identity = rawDeviceIdentity(*device);
      const auto hash = profileMatchContext(*device).descriptorHash;
      auto input = std::make_unique<PassiveDescriptorInput>(*descriptor, *layout, *device);
      input->contact.allowsLaggingCountOnRelease = layout->allowsLaggingCountOnRelease(
          identity ? std::optional<std::int64_t>(identity->vendorID) : std::nullopt,
          identity ? std::optional<std::int64_t>(identity->productID) : std::nullopt,
          hash ? std::optional<std::string_view>(*hash) : std::nullopt);
      if (layout->fingers().size() == 1) input->hybrid.emplace(*layout, ports_.clock->timebase());
      t->passiveDescriptorReport = SupportDiagnosticPackage::PassiveDescriptorReport{.reportID = layout->reportID()};
      logger_.info("Passive touch listener observing descriptor report {}", layout->reportID());
      device->setInputReportCallback(input->buffer.bytes(), [weak, key](const HidInputReport& report) {
        if (report.type != HidReportType::input) return;
        if (const auto layer = weak.lock()) layer->observePassiveDescriptorReport(key, report);
      });
      t->passiveDescriptorInput = std::move(input);
    }
  }

  device->schedule();
  retryPassiveModeReadback(t, key);
}

void DeviceConnection::stopPassiveObservation(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  if (!t || !t->device || !t->passiveSince) return;
  HidDevice& device = *t->device;
  t->passiveSince.reset();
  t->passiveModeReadbackRetry = ModeReadbackRetry{};
  t->pressedTips.clear();
  t->passiveTipsNeedFreshPress = false;
  device.setInputValueCallback({});
  // The report callback writes into the input's buffer: it goes before the buffer does.
  if (t->passiveDescriptorInput) device.setInputReportCallback({}, {});
  device.unschedule();
  device.close(HidOpenMode::shared);
  t->passiveDescriptorInput.reset();
}

void DeviceConnection::completePassiveTouch(const std::shared_ptr<DiscoveredTouchscreen>& t, std::uint64_t since,
                                            const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor) {
  if (t->passiveTouchProgress != Progress::completedContact) {
    logger_.info("Passive touch listener observed a completed contact");
  }
  t->passiveTouchProgress = Progress::completedContact;
  // The layer is told of the change even when the attachment is gone by then.
  std::weak_ptr<DiscoveredTouchscreen> weakRecord = t;
  postIfStillCurrent(
      [weakRecord, since, generation = captureSelectionGeneration_, verifiedDescriptor](const auto& layer) {
        if (const auto record = weakRecord.lock())
          layer->handOverPassiveTouch(record, since, generation, verifiedDescriptor);
        layer->notifyCaptureStateDidChange();
      });
}

void DeviceConnection::handOverPassiveTouch(const std::shared_ptr<DiscoveredTouchscreen>& t, std::uint64_t since,
                                            const Uuid& selectionGeneration,
                                            const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor) {
  if (t->passiveSince != since || captureSelectionGeneration_ != selectionGeneration) return;
  if (t->passiveTouchProgress != Progress::completedContact || t->hasPassiveContacts()) return;

  if (t->hasPendingModeRecovery()) {
    if (t->checkedRecoveryOnPassiveTouch) return;
    t->checkedRecoveryOnPassiveTouch = true;
    modeTrials_->reconcileInterruptedMode(*t, profileMatchContext(*t->device).descriptorHash);
    if (t->hasPendingModeRecovery()) return;
  }

  // The descriptor the capture may start on: the report-level proof, or a hybrid report whose
  // observation has proven a release, unless a frame is still being assembled.
  auto descriptor = verifiedDescriptor;
  const auto* input = t->passiveDescriptorInput.get();
  if (!descriptor && input && input->hybrid && !input->hybrid->hasFrameInProgress() &&
      (input->hybrid->verifiedReleaseTimestamp() || input->hybrid->verifiedSingleReleaseTimestamp())) {
    descriptor = input->descriptor;
  }

  bool selectedByTouch = false;
  if (captureSelection_) {
    auto& selection = *captureSelection_;
    if (!selection.candidates.contains(t->attachmentID) || selection.claimed) return;
    for (const auto& [key, other] : discoveredTouchscreens_) {
      if (selection.candidates.contains(other->attachmentID) && other->hasPassiveContacts()) return;
    }
    if (selection.touched.size() >= 2) {
      // Two screens were touched: neither wins; a later touch on one screen alone decides.
      selection.touched.clear();
      return;
    }
    if (!selection.touched.contains(t->attachmentID)) return;
    selection.claimed = true;
    finishCaptureSelection(t->attachmentID);
    selectedByTouch = true;
  }
  acquireTouchscreen(t, false, true, selectedByTouch, descriptor);
}

void DeviceConnection::retryPassiveModeReadback(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key) {
  if (!t->passiveSince) return;
  const auto session = *t->passiveSince;
  const auto attempt = t->passiveModeReadbackRetry.claim(t->interruptedModeRecovery, session);
  if (!attempt) return;
  postAfterIfStillCurrent(
      attempt->delay,
      [key, session, attempt = *attempt](const auto& layer, const auto& record) {
        if (!layer->captureAllowed_) return;
        const auto found = layer->discoveredTouchscreens_.find(key);
        if (found == layer->discoveredTouchscreens_.end() || found->second != record) return;
        if (record->passiveSince != session) return;
        if (!record->passiveModeReadbackRetry.consume(attempt, session, record->interruptedModeRecovery)) return;
        layer->logger_.info("Passive mode readback retry {} of 3", attempt.number);
        layer->modeTrials_->reconcileInterruptedMode(*record, profileMatchContext(*record->device).descriptorHash);
        if (!layer->resumeDiscoveryAfterVerifiedMode(record)) layer->retryPassiveModeReadback(record, key);
        layer->notifyCaptureStateDidChange();
      },
      t);
}

bool DeviceConnection::resumeDiscoveryAfterVerifiedMode(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  if (captureSelection_ || !t->hasResolvedModeRecovery()) return false;
  if (t->captureReleased || t->hasPassiveContacts()) return false;
  if (t->recovery.modeWriteAttempted || t->recovery.resumedAfterVerifiedModeRecovery) return false;
  const auto profile = validatedExactProfile(*t->device);
  if (!profile || !profile->entry.descriptorHash) return false;
  if (profile->entry.passiveButtonReportID &&
      !passiveMouseButtonCookie(*t->device, profile->entry.passiveButtonReportID)) {
    return false;
  }
  t->recovery.resumedAfterVerifiedModeRecovery = true;
  if (t->passiveSince) {
    stopPassiveObservation(t);
  } else {
    t->device->close(HidOpenMode::shared);
  }
  prepareTouchscreen(t);
  return true;
}

}  // namespace orvelo
