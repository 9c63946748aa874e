// The passive listener's session: opening shared, the hand-over of a proven contact to capture,
// the timed mode re-reads and the restart of discovery after a verified mode (DevicePassiveListener.h).
// Main thread only.

#include "connection/DevicePassiveListener.h"

#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceElementLookup.h"
#include "connection/DeviceModeTrials.h"
#include "decoding/HidUsages.h"

namespace orvelo {

using Progress = SupportDiagnosticPackage::PassiveTouchProgress;

// Scans the input elements for a Button 1 with logical range 0 to 1 that sits in a Generic Desktop
// Pointer collection inside a Mouse collection. When `reportID` is given, only elements of that
// report count. Returns that element's cookie, or nothing when no element or more than one element
// matches.
std::optional<std::uint32_t> DeviceFacts::passiveMouseButtonCookie(const HidDevice& device,
                                                                   std::optional<std::uint8_t> reportID) {
  const DeviceElementLookup lookup(device.elements());
  // Matches a Generic Desktop collection of the given usage; it is used for both the parent and
  // the grandparent check.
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
    // The chain must be exactly button, then Pointer, then Mouse; a button nested any other way is
    // skipped.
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

void DevicePassiveListener::start(const std::shared_ptr<DiscoveredTouchscreen>& t, bool forCaptureSelection) {
  if (!layer_.state_->captureAllowed || !t || !t->device) return;
  const auto device = t->device;
  const auto key = device->key();
  // The record must still be the one the layer holds under this key; a record replaced for the
  // same device is left alone.
  const auto found = layer_.state_->discoveredTouchscreens.find(key);
  if (found == layer_.state_->discoveredTouchscreens.end() || found->second != t) return;
  // A connected attachment is already captured, and a set `passiveSince` means a session is
  // already open; in either case start does nothing.
  if (layer_.state_->connectedDevices.contains(key) || t->passiveSince) return;
  // Every path to listening ends here, so no caller can open a keyboard-capable interface.
  if (t->isKeyboard()) return;
  // After a capture ended because its display went away, listening waits for that display. A
  // return already attempted is retried only for a capture selection, and never while the target
  // display is not visible.
  if (t->lastReleaseReason == CaptureReleaseReason::targetUnavailable && t->displayReturnRecovery) {
    if (t->displayReturnRecovery->attempted && !forCaptureSelection) return;
    if (!layer_.state_->visibleDisplays.contains(t->displayReturnRecovery->target)) return;
  }

  // The open status is stored either way. On failure, a retry is scheduled only outside a capture
  // selection, and no session state is set, so `passiveSince` stays empty.
  const auto status = statusCode(device->open(HidOpenMode::shared));
  t->openStatus = status;
  if (status != 0) {
    layer_.logger_.info("Passive touch listener could not open: {}", status);
    if (!forCaptureSelection) layer_.scheduleTouchscreenRetry(t, status, false, false);
    return;
  }

  // With an interrupted mode write pending, the mouse-mode button cookie is looked up once,
  // limited to the profile's button report when an exact profile validates. The mode is then
  // re-read before any session starts.
  if (t->hasPendingModeRecovery()) {
    if (!t->passiveButtonCookie) {
      std::optional<std::uint8_t> buttonReport;
      if (const auto profile = layer_.validatedExactProfile(*device))
        buttonReport = profile->entry.passiveButtonReportID;
      t->passiveButtonCookie = DeviceFacts::passiveMouseButtonCookie(*device, buttonReport);
    }
    layer_.modeTrials_->reconcileInterruptedMode(*t, DeviceFacts::profileMatchContext(*device).descriptorHash);
  }
  // Outside a capture selection, a verified mode restore closes the shared open again and restarts
  // discovery instead of listening.
  if (!forCaptureSelection && resumeDiscoveryAfterVerifiedMode(t)) return;

  // A node another reader kept open may hold reports from before the window.
  device->discardQueuedInput();
  // The session mark: observeTouch ignores values stamped before it, and the posted steps compare
  // it to tell one session from the next.
  t->passiveSince = layer_.ports_.clock->hostTicks();
  // Each session starts with fresh readback retries, fresh progress and no descriptor diagnostics.
  t->passiveModeReadbackRetry = ModeReadbackRetry{};
  t->passiveTouchProgress = Progress::waitingForInput;
  t->passiveDescriptorReport.reset();
  layer_.logger_.info("Passive touch listener started; mouse-mode button available: {}",
                      t->passiveButtonCookie.has_value());

  // The callbacks hold the layer weakly, so input arriving after the layer is gone is dropped.
  // They look the record up by key on each call rather than holding it.
  std::weak_ptr<DeviceConnection> weak = layer_.weak_from_this();
  device->setInputValueCallback([weak, key](HidStatus result, const HidInputValue& value) {
    if (result != HidStatus::success) return;
    if (const auto layer = weak.lock()) layer->passiveListener_->observeTouch(key, value);
  });

  // The report path: for a controller without a Tip Switch element (its element values cannot
  // prove a touch), or when a capture ended for a lost display before any return record.
  const bool hasTipSwitch = DeviceFacts::descriptorFacts(*device, false).hasTipSwitch;
  // Example: a device with a Tip Switch whose last capture ended as targetUnavailable with no
  // return record also listens to reports. The same device with any other release reason uses
  // element values only.
  const bool considerReports =
      !hasTipSwitch || (t->lastReleaseReason == CaptureReleaseReason::targetUnavailable && !t->displayReturnRecovery);
  const auto descriptorProperty = considerReports ? device->property("ReportDescriptor") : std::nullopt;
  if (const auto* descriptor = descriptorProperty ? descriptorProperty->data() : nullptr) {
    std::optional<DescriptorTouchReport> layout;
    // A parallel report layout is tried only when there is no mouse-mode button. The single-slot
    // hybrid layout is tried only when the device lacks a Tip Switch.
    if (!t->passiveButtonCookie) layout = DescriptorTouchReport::singleParallelReport(*descriptor);
    if (!layout && !hasTipSwitch) layout = DescriptorTouchReport::soleSingleSlotHybridReport(*descriptor);
    if (layout) {
      const auto identity = DeviceFacts::rawDeviceIdentity(*device);
      const auto hash = DeviceFacts::profileMatchContext(*device).descriptorHash;
      auto input = std::make_unique<PassiveDescriptorInput>(*descriptor, *layout, *device);
      // Vendor, product and descriptor hash are each passed only when known, and together decide
      // whether a contact count that lags behind the release is accepted.
      input->contact.allowsLaggingCountOnRelease = layout->allowsLaggingCountOnRelease(
          identity ? std::optional<std::int64_t>(identity->vendorID) : std::nullopt,
          identity ? std::optional<std::int64_t>(identity->productID) : std::nullopt,
          hash ? std::optional<std::string_view>(*hash) : std::nullopt);
      // Only a one-finger layout gets a hybrid observation, timed by the host clock's timebase.
      if (layout->fingers().size() == 1) input->hybrid.emplace(*layout, layer_.ports_.clock->timebase());
      t->passiveDescriptorReport = SupportDiagnosticPackage::PassiveDescriptorReport{.reportID = layout->reportID()};
      layer_.logger_.info("Passive touch listener observing descriptor report {}", layout->reportID());
      // The callback writes into `input->buffer`. That buffer lives in the heap object the
      // unique_ptr owns, so moving the pointer into the record below keeps the address valid.
      device->setInputReportCallback(input->buffer.bytes(), [weak, key](const HidInputReport& report) {
        if (report.type != HidReportType::input) return;
        if (const auto layer = weak.lock()) layer->passiveListener_->observeDescriptorReport(key, report);
      });
      t->passiveDescriptorInput = std::move(input);
    }
  }

  // Input is delivered only once the device is scheduled. The first mode readback retry is then
  // armed, if one is due.
  device->schedule();
  retryModeReadback(t, key);
}

void DevicePassiveListener::stop(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  // Does nothing without an open session. The session mark is cleared first, so posted steps that
  // compare `passiveSince` drop out.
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

void DevicePassiveListener::completeTouch(const std::shared_ptr<DiscoveredTouchscreen>& t, std::uint64_t since,
                                          const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor) {
  // Logs only the transition into a completed contact; a repeated completion just re-posts the
  // hand-over.
  if (t->passiveTouchProgress != Progress::completedContact) {
    layer_.logger_.info("Passive touch listener observed a completed contact");
  }
  t->passiveTouchProgress = Progress::completedContact;
  // The layer is told of the change even when the attachment is gone by then.
  std::weak_ptr<DiscoveredTouchscreen> weakRecord = t;
  // The hand-over is posted with the session start, the current selection generation and the
  // verified descriptor. This lets handOverTouch drop it if any of them changed in the meantime.
  layer_.postIfStillCurrent([weakRecord, since, generation = layer_.state_->captureSelectionGeneration,
                             verifiedDescriptor](const auto& layer) {
    // The record is held weakly; if it is gone, only the capture-state notification runs.
    if (const auto record = weakRecord.lock())
      layer->passiveListener_->handOverTouch(record, since, generation, verifiedDescriptor);
    layer->notifyCaptureStateDidChange();
  });
}

void DevicePassiveListener::handOverTouch(const std::shared_ptr<DiscoveredTouchscreen>& t, std::uint64_t since,
                                          const Uuid& selectionGeneration,
                                          const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor) {
  // A stale hand-over is dropped: another session, another selection, progress reset since the
  // post, or a finger down again.
  if (t->passiveSince != since || layer_.state_->captureSelectionGeneration != selectionGeneration) return;
  if (t->passiveTouchProgress != Progress::completedContact || t->hasPassiveContacts()) return;

  if (t->hasPendingModeRecovery()) {
    // Only the first hand-over that meets a pending recovery re-reads the mode. While the recovery
    // stays pending, the touch is not handed over.
    if (t->checkedRecoveryOnPassiveTouch) return;
    t->checkedRecoveryOnPassiveTouch = true;
    layer_.modeTrials_->reconcileInterruptedMode(*t, DeviceFacts::profileMatchContext(*t->device).descriptorHash);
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

  // During a selection, a touch wins only for an unclaimed candidate, while no candidate has a
  // finger down, and when this attachment is the only one touched. Example: touched {A, B} clears
  // the set; touched {A} with t being A claims the selection.
  bool selectedByTouch = false;
  if (layer_.state_->captureSelection) {
    auto& selection = *layer_.state_->captureSelection;
    if (!selection.candidates.contains(t->attachmentID) || selection.claimed) return;
    for (const auto& [key, other] : layer_.state_->discoveredTouchscreens) {
      if (selection.candidates.contains(other->attachmentID) && other->hasPassiveContacts()) return;
    }
    if (selection.touched.size() >= 2) {
      // Two screens were touched: neither wins; a later touch on one screen alone decides.
      selection.touched.clear();
      return;
    }
    if (!selection.touched.contains(t->attachmentID)) return;
    selection.claimed = true;
    layer_.finishCaptureSelection(t->attachmentID);
    selectedByTouch = true;
  }
  // Without a selection, the touch acquires directly; `descriptor` may still be empty.
  layer_.acquireTouchscreen(t, false, true, selectedByTouch, descriptor);
}

void DevicePassiveListener::retryModeReadback(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key) {
  if (!t->passiveSince) return;
  const auto session = *t->passiveSince;
  // `claim` yields the next due attempt for this session and recovery, or nothing, which ends the
  // chain.
  const auto attempt = t->passiveModeReadbackRetry.claim(t->interruptedModeRecovery, session);
  if (!attempt) return;
  layer_.postAfterIfStillCurrent(
      attempt->delay,
      [key, session, attempt = *attempt](const auto& layer, const auto& record) {
        // The posted step checks again that capture is allowed, that the record is the one under
        // the key, that the session is the same and that the attempt is still valid, before it
        // re-reads the mode.
        if (!layer->state_->captureAllowed) return;
        const auto found = layer->state_->discoveredTouchscreens.find(key);
        if (found == layer->state_->discoveredTouchscreens.end() || found->second != record) return;
        if (record->passiveSince != session) return;
        if (!record->passiveModeReadbackRetry.consume(attempt, session, record->interruptedModeRecovery)) return;
        layer->logger_.info("Passive mode readback retry {} of 3", attempt.number);
        layer->modeTrials_->reconcileInterruptedMode(*record,
                                                     DeviceFacts::profileMatchContext(*record->device).descriptorHash);
        // Attempts chain one at a time: the next is claimed only after this one re-read without a
        // discovery restart.
        if (!layer->passiveListener_->resumeDiscoveryAfterVerifiedMode(record))
          layer->passiveListener_->retryModeReadback(record, key);
        layer->notifyCaptureStateDidChange();
      },
      t);
}

bool DevicePassiveListener::resumeDiscoveryAfterVerifiedMode(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  // Returns false unless every condition holds: no selection, a resolved recovery, no released
  // capture, no finger down, no mode write and no earlier resume on this record. An exact profile
  // with a descriptor hash is also needed, and its named button report must still yield one
  // button.
  if (layer_.state_->captureSelection || !t->hasResolvedModeRecovery()) return false;
  if (t->captureReleased || t->hasPassiveContacts()) return false;
  if (t->recovery.modeWriteAttempted || t->recovery.resumedAfterVerifiedModeRecovery) return false;
  const auto profile = layer_.validatedExactProfile(*t->device);
  if (!profile || !profile->entry.descriptorHash) return false;
  if (profile->entry.passiveButtonReportID &&
      !DeviceFacts::passiveMouseButtonCookie(*t->device, profile->entry.passiveButtonReportID)) {
    return false;
  }
  // Set before teardown so this record resumes at most once.
  t->recovery.resumedAfterVerifiedModeRecovery = true;
  // A listening session is torn down by stop. Otherwise only the shared open made by start, which
  // calls this before setting `passiveSince`, is closed.
  if (t->passiveSince) {
    stop(t);
  } else {
    t->device->close(HidOpenMode::shared);
  }
  layer_.prepareTouchscreen(t);
  return true;
}

}  // namespace orvelo
