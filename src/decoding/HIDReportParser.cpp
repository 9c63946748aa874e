#include "decoding/HIDReportParser.h"

#include <algorithm>
#include <cassert>

#include <nlohmann/json.hpp>

#include "decoding/HidUsages.h"
#include "foundation/Saturating.h"

namespace orvelo {
namespace {

// Only the first few incomplete releases of an assembler's life are worth reporting; later ones
// only count.
constexpr std::int64_t kReportedIncompleteReleases = 8;

AxisRange usableRange(const AxisRange& declared) {
  return declared.isValid() ? declared : AxisRange(0, TouchPoint::kMaxCoordinate);
}

const char* boolText(bool value) { return value ? "true" : "false"; }

template <class F>
std::shared_ptr<const std::function<F>> share(std::function<F> handler) {
  if (!handler) return nullptr;
  return std::make_shared<const std::function<F>>(std::move(handler));
}

}  // namespace

std::string HIDReportParser::FlushConfig::diagnosticSummary() const {
  std::string text = "Tip press=";
  text += boolText(flushOnTipPress);
  text += ", release=";
  text += boolText(flushOnTipRelease);
  text += ", Scan Time=";
  text += boolText(flushOnScanTime);
  text += ", Contact Count=";
  text += boolText(flushOnContactCount);
  text += ", watchdog(ms)=";
  text += watchdogMs ? std::to_string(*watchdogMs) : std::string("none");
  text += ", automatic boundaryless=";
  text += boolText(usesAutomaticBoundarylessAssembly);
  return text;
}

void to_json(nlohmann::json& json, const HIDReportParser::FlushConfig& config) {
  json = nlohmann::json::object();
  json["flushOnTipPress"] = config.flushOnTipPress;
  json["flushOnTipRelease"] = config.flushOnTipRelease;
  json["flushOnScanTime"] = config.flushOnScanTime;
  json["flushOnContactCount"] = config.flushOnContactCount;
  if (config.watchdogMs) json["watchdogMs"] = *config.watchdogMs;
  json["usesAutomaticBoundarylessAssembly"] = config.usesAutomaticBoundarylessAssembly;
}

void to_json(nlohmann::json& json, HIDReportParser::GuidedFramingStatus status) {
  json = std::string(toString(status));
}

std::shared_ptr<HIDReportParser> HIDReportParser::create(AxisRange rangeX, AxisRange rangeY, FlushConfig config,
                                                         std::shared_ptr<FlushScheduler> scheduler) {
  return std::make_shared<HIDReportParser>(Key{}, rangeX, rangeY, std::move(config), std::move(scheduler));
}

HIDReportParser::HIDReportParser(Key, AxisRange rangeX, AxisRange rangeY, FlushConfig config,
                                 std::shared_ptr<FlushScheduler> scheduler)
    : rangeX_(usableRange(rangeX)),
      rangeY_(usableRange(rangeY)),
      scaleX_(rangeX_),
      scaleY_(rangeY_),
      config_(std::move(config)),
      scheduler_(std::move(scheduler)) {
  record(0);
}

HIDReportParser::~HIDReportParser() {
  // The watchdog action refers to this object; cancelling on the main thread guarantees it
  // never starts after this point.
  assertCancellingOnWatchdogThread();
  if (scheduler_) scheduler_->cancel();
}

void HIDReportParser::assertCancellingOnWatchdogThread() const {
  assert(watchdogThread_ == std::thread::id{} || watchdogThread_ == std::this_thread::get_id());
}

void HIDReportParser::setOnFrame(FrameHandler handler) { onFrame_ = share(std::move(handler)); }

ReportDescriptorInterpreter::FrameHandler HIDReportParser::onFrame() const {
  return onFrame_ ? *onFrame_ : FrameHandler{};
}

void HIDReportParser::setOnUnpublishedReleaseAxes(ReleaseAxesHandler handler) {
  onUnpublishedReleaseAxes_ = share(std::move(handler));
}

void HIDReportParser::setOnUnpublishedPressMotion(PressMotionHandler handler) {
  onUnpublishedPressMotion_ = share(std::move(handler));
}

void HIDReportParser::setOnIncompleteEarlySequence(EarlySequenceHandler handler) {
  onIncompleteEarlySequence_ = share(std::move(handler));
}

HIDReportParser::PartialFinger& HIDReportParser::addRecord(std::uint8_t slot) {
  PartialFinger& finger = partials_[slot];
  present_.set(slot);
  finger = PartialFinger{};
  // Keep slotOrder_ ascending so frames come out sorted by contact id without a sort.
  std::size_t at = slotCount_;
  while (at > 0 && slotOrder_[at - 1] > slot) {
    slotOrder_[at] = slotOrder_[at - 1];
    --at;
  }
  slotOrder_[at] = slot;
  ++slotCount_;
  return finger;
}

void HIDReportParser::resetInputState() {
  ++inputGeneration_;
  watchdogScheduled_ = false;
  suppressUntilAllUp_ = false;
  assertCancellingOnWatchdogThread();
  if (scheduler_) scheduler_->cancel();
  present_.reset();
  slotCount_ = 0;
  record(0);
  if (scans_) scans_->reset();
  reportContactCount_.reset();
  reportScanTime_.reset();
}

void HIDReportParser::setContactScanLayout(std::size_t slots, std::int64_t capacity, bool hasScanTime) {
  // A single-slot controller reaches this assembler only until it is proven to report fingers
  // apart (then its raw reports are the input): until then one finger is followed, so the
  // fingers do not show as one contact jumping between them.
  ContactScanAssembly assembly(slots, capacity, slots == 1);
  if (slots == 0 || !assembly.splitsScans()) {
    scans_.reset();
    return;
  }
  scans_.emplace(std::move(assembly));
  scanLayoutHasScanTime_ = hasScanTime;
  scanSlots_.reserve(slots);
}

void HIDReportParser::handleElement(std::uint32_t usagePage, std::uint32_t usage, std::int64_t value,
                                    std::uint8_t contactSlot) {
  const std::uint32_t previousClosedBy = std::exchange(frameClosedBy_, 0);
  if (usagePage == hid::kPageGenericDesktop) {
    if (usage == hid::kUsageX) handleAxis(contactSlot, value, true);
    else if (usage == hid::kUsageY) handleAxis(contactSlot, value, false);
    return;
  }
  if (usagePage != hid::kPageDigitizer) return;
  if (scans_ && (usage == hid::kUsageContactCount || usage == hid::kUsageScanTime)) {
    handleScanBoundary(usage, value);
    return;
  }
  switch (usage) {
    case hid::kUsageContactIdentifier:
      // Delivered only when it changes, so the slot keeps it; any value its bits carry.
      if (value >= 0 && value <= 255) record(contactSlot).contactID = static_cast<std::uint8_t>(value);
      return;
    case hid::kUsageTipSwitch:
      handleTip(contactSlot, value != 0);
      return;
    case hid::kUsageContactCount:
      handleBoundary(usage, config_.flushOnContactCount, previousClosedBy);
      return;
    case hid::kUsageScanTime:
      handleBoundary(usage, config_.flushOnScanTime, previousClosedBy);
      return;
    default:
      return;
  }
}

void HIDReportParser::handleBoundary(std::uint32_t usage, bool closesFrames, std::uint32_t previousClosedBy) {
  // The value itself is not looked at: its arrival is the boundary. The port delivers a report's
  // boundaries after its other values, so the other kind right after one that closed a frame is
  // the same report's: publishing again would double every event.
  if (!closesFrames || (previousClosedBy != 0 && previousClosedBy != usage)) return;
  frameClosedBy_ = usage;
  emit(CommitMode::frameBoundary);
}

void HIDReportParser::handleAxis(std::uint8_t slot, std::int64_t value, bool isX) {
  PartialFinger& finger = record(slot);
  (isX ? finger.pendingX : finger.pendingY) = value;
  if (finger.tipDown && !scanActive()) {
    (isX ? finger.freshXAfterPress : finger.freshYAfterPress) = true;
    armWatchdog();
  }
  checkFreshPress(slot);
}

void HIDReportParser::handleTip(std::uint8_t slot, bool down) {
  PartialFinger& finger = record(slot);
  const bool wasDown = finger.tipDown;
  finger.tipDown = down;
  if (down == wasDown) return;
  // During a split scan slots change hands from report to report; the scan frames them.
  if (scanActive()) return;
  if (!down) {
    handleRelease(slot);
    return;
  }
  // Press: a new contact begins; its pending and committed values stay until replaced.
  finger.freshXAfterPress = false;
  finger.freshYAfterPress = false;
  finger.emittedSincePress = false;
  finger.onlyEarlyFrame = false;
  if (config_.flushOnTipPress) {
    emit(CommitMode::pressedSlot, slot);
  } else {
    armWatchdog();
  }
}

void HIDReportParser::handleRelease(std::uint8_t slot) {
  // Callbacks below may drop the owner's last reference.
  const auto keepAlive = weak_from_this().lock();
  const std::uint64_t generation = inputGeneration_;
  PartialFinger& finger = partials_[slot];

  saturatingIncrement(observedTipReleases_);

  if (!suppressUntilAllUp_ && !finger.emittedSincePress) {
    if (finger.isComplete()) {
      saturatingIncrement(unpublishedCompleteReleases_);
    } else {
      const bool report = unpublishedIncompleteReleases_ < kReportedIncompleteReleases;
      saturatingIncrement(unpublishedIncompleteReleases_);
      if (report) {
        if (const auto handler = onUnpublishedReleaseAxes_) {
          (*handler)(finger.freshXAfterPress, finger.freshYAfterPress);
          // A reset from the callback ends this release: the record belongs to the old stream.
          if (generation != inputGeneration_) return;
        }
      }
    }
  }

  if ((config_.usesAutomaticBoundarylessAssembly || config_.flushOnTipPress) && !suppressUntilAllUp_) {
    const bool earlySeen =
        finger.onlyEarlyFrame || anyDown([](const PartialFinger& f) { return f.onlyEarlyFrame; });
    if (earlySeen &&
        (!finger.isSettled() || anyDown([](const PartialFinger& f) { return !f.isSettled(); }))) {
      // A sequence published early cannot be completed: withhold output until all are up.
      suppressUntilAllUp_ = true;
      if (const auto handler = onIncompleteEarlySequence_) (*handler)();
    } else if (finger.onlyEarlyFrame && finger.committedX && finger.committedY) {
      const std::int64_t latestX = finger.pendingX.value_or(*finger.committedX);
      const std::int64_t latestY = finger.pendingY.value_or(*finger.committedY);
      if (latestX != *finger.committedX || latestY != *finger.committedY) {
        bool withhold = false;
        if (const auto handler = onUnpublishedPressMotion_) {
          const TouchPoint early = makePoint(slot, *finger.committedX, *finger.committedY);
          const TouchPoint latest = makePoint(slot, latestX, latestY);
          withhold = (*handler)(early, latest);
        }
        if (generation != inputGeneration_) return;
        if (withhold) suppressUntilAllUp_ = true;
      }
    }
    if (generation != inputGeneration_) return;
  }

  // With tip-press flushing, a position seen only in an early frame must not seed the next
  // contact on this slot.
  if (config_.flushOnTipPress && finger.onlyEarlyFrame) {
    finger.committedX.reset();
    finger.committedY.reset();
  }
  finger.pendingX.reset();
  finger.pendingY.reset();
  if (config_.flushOnTipRelease) emit(CommitMode::tipRelease);
}

void HIDReportParser::checkFreshPress(std::uint8_t slot) {
  if (!config_.usesAutomaticBoundarylessAssembly && !config_.flushOnTipPress) return;
  const PartialFinger& finger = partials_[slot];
  if (!finger.tipDown || finger.emittedSincePress || !finger.isComplete()) return;
  if (anyDown([](const PartialFinger& f) { return !f.isSettled(); })) return;
  // The early frame: a new finger is published as soon as its first X and Y have arrived.
  emit(CommitMode::freshPress);
}

TouchPoint HIDReportParser::makePoint(std::uint8_t slot, std::int64_t rawX, std::int64_t rawY) const {
  return TouchPoint(true, slot, scaleX_(rawX), scaleY_(rawY));
}

void HIDReportParser::emit(CommitMode mode, std::uint8_t pressedSlot) {
  const bool rearmAfterRelease =
      mode == CommitMode::tipRelease && watchdogScheduled_ && hasWatchdog() &&
      anyDown([](const PartialFinger& f) { return f.committedX && f.committedY && !f.emittedSincePress; });
  const std::uint64_t generation = inputGeneration_;
  watchdogScheduled_ = false;
  assertCancellingOnWatchdogThread();
  if (scheduler_) scheduler_->cancel();

  TouchFrame frame = std::move(frameBuffer_);
  frame.clear();
  const bool buildsPoints = deliversContactFrames_;
  bool holdsContacts = false;
  for (std::size_t i = 0; i < slotCount_; ++i) {
    const std::uint8_t slot = slotOrder_[i];
    PartialFinger& finger = partials_[slot];
    switch (mode) {
      case CommitMode::pressedSlot:
        if (slot == pressedSlot) finger.commit();
        break;
      case CommitMode::frameBoundary:
        finger.commit();
        break;
      case CommitMode::tipRelease:
        break;
      case CommitMode::freshPress:
        if (finger.tipDown && !finger.emittedSincePress && finger.isComplete()) {
          finger.commit();
          finger.onlyEarlyFrame = true;
        }
        break;
    }
    if (!finger.tipDown || !finger.committedX || !finger.committedY) continue;
    if (mode == CommitMode::tipRelease && !finger.emittedSincePress) continue;
    holdsContacts = true;
    // Built in place: a point built aside and copied in stalls on its own partial stores.
    // A controller that can split its scans names contacts by Contact Identifier, in every frame,
    // so a finger keeps its name when a scan starts or stops being split.
    if (buildsPoints) {
      frame.emplace_back(true, scans_ ? finger.contactID : slot, scaleX_(*finger.committedX),
                         scaleY_(*finger.committedY));
    }
    finger.emittedSincePress = true;
    if (mode == CommitMode::frameBoundary || (mode == CommitMode::pressedSlot && slot == pressedSlot)) {
      finger.onlyEarlyFrame = false;
    }
  }
  // slotOrder_ is ascending, so a frame named by slot is already sorted by contact id.
  if (scans_) {
    std::sort(frame.begin(), frame.end(),
              [](const TouchPoint& a, const TouchPoint& b) { return a.contactID < b.contactID; });
  }

  bool publish = true;
  if (suppressUntilAllUp_) {
    publish = !anyDown([](const PartialFinger&) { return true; });
    if (publish) {
      // The one frame that ends a withheld sequence.
      suppressUntilAllUp_ = false;
      frame.clear();
    }
  }
  std::shared_ptr<HIDReportParser> keepAlive;
  if (publish && (buildsPoints || !holdsContacts)) {
    if (const auto handler = onFrame_) {
      // The handler may drop the owner's last reference. Every caller of emit() returns right
      // after it, so the object may go away when keepAlive does.
      keepAlive = weak_from_this().lock();
      (*handler)(frame);
    }
  }
  frameBuffer_ = std::move(frame);

  if (generation != inputGeneration_) return;
  if (hasWatchdog() &&
      (rearmAfterRelease || anyDown([](const PartialFinger& f) { return f.pendingX || f.pendingY; }))) {
    scheduleWatchdog();
  }
}

bool HIDReportParser::beginGuidedFraming(const FlushConfig& candidate) {
  if (previousGuidedConfig_ || config_.watchdogMs || candidate.watchdogMs || candidate == config_) return false;
  resetInputState();
  previousGuidedConfig_ = config_;
  config_ = candidate;
  return true;
}

std::optional<HIDReportParser::GuidedFramingStatus> HIDReportParser::guidedFramingStatus() const {
  if (previousGuidedConfig_) return GuidedFramingStatus::awaitingVerification;
  return settledFramingStatus_;
}

void HIDReportParser::confirmGuidedFraming() {
  if (!previousGuidedConfig_) return;
  previousGuidedConfig_.reset();
  settledFramingStatus_ = GuidedFramingStatus::verifiedForSession;
}

void HIDReportParser::restorePreviousFraming() {
  if (!previousGuidedConfig_) return;
  resetInputState();
  config_ = *std::exchange(previousGuidedConfig_, std::nullopt);
}

void HIDReportParser::applyRestoredFraming(const FlushConfig& config) {
  config_ = config;
  settledFramingStatus_ = GuidedFramingStatus::restoredPreference;
}

void HIDReportParser::scheduleWatchdog() {
  // Automatic assembly keeps a fixed cadence from the first value after the last emission;
  // otherwise every value pushes the flush back.
  if (config_.usesAutomaticBoundarylessAssembly && watchdogScheduled_) return;
  watchdogScheduled_ = true;
  // Captures stay trivially copyable (no allocation per arming). `this` is safe: the destructor
  // cancels the scheduler, and the generation check drops actions from before a reset.
  scheduler_->schedule(*config_.watchdogMs, [this, generation = inputGeneration_] { watchdogFired(generation); });
}

void HIDReportParser::watchdogFired(std::uint64_t generation) {
#ifndef NDEBUG
  watchdogThread_ = std::this_thread::get_id();
#endif
  if (generation != inputGeneration_) return;
  watchdogScheduled_ = false;
  if (scanActive()) return;
  emit(CommitMode::frameBoundary);
}

void HIDReportParser::handleScanBoundary(std::uint32_t usage, std::int64_t value) {
  // The port delivers both boundary values of a layout on every report, one after the other, so
  // the report is complete once each has arrived.
  (usage == hid::kUsageContactCount ? reportContactCount_ : reportScanTime_) = value;
  if (!reportContactCount_ || (scanLayoutHasScanTime_ && !reportScanTime_)) return;
  const std::int64_t contactCount = *std::exchange(reportContactCount_, std::nullopt);
  const std::optional<std::int64_t> scanTime = std::exchange(reportScanTime_, std::nullopt);
  if (scans_->takes(contactCount)) {
    handleScanReport(contactCount, scanTime);
    return;
  }
  // A report whose count fits its slots, with no split scan about: framed as on any touchscreen.
  if (config_.flushOnContactCount || (scanLayoutHasScanTime_ && config_.flushOnScanTime)) {
    emit(CommitMode::frameBoundary);
  }
}

void HIDReportParser::handleScanReport(std::int64_t contactCount, std::optional<std::int64_t> scanTime) {
  const auto keepAlive = weak_from_this().lock();  // the frame handler may drop the owner's reference
  const std::uint64_t generation = inputGeneration_;
  // Neither a watchdog nor an older scan wait may frame the slots of this scan.
  watchdogScheduled_ = false;
  assertCancellingOnWatchdogThread();
  if (scheduler_) scheduler_->cancel();
  scanSlots_.clear();
  for (std::size_t slot = 0; slot < scans_->slots() && slot < partials_.size(); ++slot) {
    ContactScanAssembly::SlotContact carried;
    if (present_.test(slot)) {
      PartialFinger& finger = partials_[slot];
      finger.commit();
      carried.contactID = finger.contactID;
      carried.touching = finger.tipDown && finger.committedX && finger.committedY;
      if (carried.touching) {
        carried.x = scaleX_(*finger.committedX);
        carried.y = scaleY_(*finger.committedY);
        finger.emittedSincePress = true;
      }
    }
    scanSlots_.push_back(carried);
  }
  const auto frames = scans_->observe(contactCount, scanTime, scanSlots_);
  if (frames.interrupted) publishScanFrame(*frames.interrupted);
  if (generation != inputGeneration_) return;
  if (frames.completed) publishScanFrame(*frames.completed);
  if (generation != inputGeneration_) return;
  if (scheduler_ && scans_->awaitsReport()) {
    scheduler_->schedule(ContactScanAssembly::kScanWaitMs,
                         [this, generation = inputGeneration_] { scanWaitFired(generation); });
  }
}

void HIDReportParser::publishScanFrame(const TouchFrame& frame) {
  if (!deliversContactFrames_ && !frame.empty()) return;
  if (const auto handler = onFrame_) {
    // The handler may drop the owner's last reference.
    const auto keepAlive = weak_from_this().lock();
    (*handler)(frame);
  }
}

void HIDReportParser::scanWaitFired(std::uint64_t generation) {
#ifndef NDEBUG
  watchdogThread_ = std::this_thread::get_id();
#endif
  if (generation != inputGeneration_ || !scans_) return;
  const auto keepAlive = weak_from_this().lock();
  const auto frame = scans_->scanWaitElapsed();
  if (frame) publishScanFrame(*frame);
  if (generation != inputGeneration_) return;
  if (scheduler_ && scans_->awaitsReport()) {
    scheduler_->schedule(ContactScanAssembly::kScanWaitMs, [this, generation] { scanWaitFired(generation); });
  }
}

}  // namespace orvelo
