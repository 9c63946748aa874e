#pragma once
// Assembles frames of touch contacts from individual HID element values (Tip Switch, X, Y per
// contact slot; Contact Count and Scan Time as frame boundaries) under a framing configuration,
// with a watchdog on a FlushScheduler for controllers whose reports carry no usable boundary.
//
// One assembler per captured touchscreen, owned by the device layer; input observation runs
// further ones without a scheduler as probes of other framing configurations on the same values.
// Besides frames it counts tip releases that never reached a frame, reports suspicious early
// sequences, and supports a guided framing trial (switch to a candidate configuration, then
// confirm it or go back).
//
// Threading: main thread only, no locks. The watchdog runs on the scheduler's queue, which must
// be the main queue. Callbacks run synchronously and may call back into the assembler; a
// resetInputState() from inside one ends the work of the call in progress at its next
// input-generation check, so no stale record is touched and no stale watchdog armed. The
// assembler stays alive until such a call has finished even if its owner lets go of it.
//
// Cost: every element value costs an array index and a few field writes, without allocation once
// the frame buffer has grown to the largest frame; work proportional to the number of slots
// happens only at emissions and releases.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decoding/AxisRange.h"
#include "decoding/ContactScanAssembly.h"
#include "decoding/FlushScheduler.h"
#include "decoding/ProfileFlushPolicy.h"
#include "decoding/ReportDescriptorInterpreter.h"
#include "decoding/TouchPoint.h"
#include "foundation/Result.h"

namespace orvelo {

class HIDReportParser final : public ReportDescriptorInterpreter,
                              public std::enable_shared_from_this<HIDReportParser> {
 public:
  // When accumulated values form a frame.
  struct FlushConfig {
    // A finger's tip going down commits that finger and publishes a frame at once.
    bool flushOnTipPress = false;
    // A finger's tip going up publishes a frame of the remaining fingers.
    bool flushOnTipRelease = false;
    // Every Scan Time value commits all fingers and publishes a frame.
    bool flushOnScanTime = false;
    // Every Contact Count value commits all fingers and publishes a frame.
    bool flushOnContactCount = false;
    // Delay of the watchdog flush in milliseconds; absent: no watchdog.
    std::optional<std::int64_t> watchdogMs;
    // For controllers without a frame boundary: fresh presses publish early frames, and the
    // watchdog fires at a fixed cadence instead of being pushed back by every value.
    bool usesAutomaticBoundarylessAssembly = false;

    // "Tip press=true, release=true, Scan Time=false, Contact Count=true, watchdog(ms)=none,
    // automatic boundaryless=false"
    std::string diagnosticSummary() const;

    friend bool operator==(const FlushConfig&, const FlushConfig&) = default;
  };

  // Where the framing configuration in force came from, once guided framing touched it.
  enum class GuidedFramingStatus {
    restoredPreference,    // applied from a stored framing preference
    awaitingVerification,  // a guided candidate is on trial
    verifiedForSession,    // a guided candidate was confirmed; it stays for this assembler's life
  };

  // Told about the first eight releases of a finger that never reached a frame and never got
  // both coordinates after its press: whether X and Y arrived after the press.
  using ReleaseAxesHandler = std::function<void(bool receivedXAfterPress, bool receivedYAfterPress)>;
  // Asked, when a finger known only from an early frame moved and lifted before any boundary,
  // whether to withhold output until all fingers are up. Gets the early and the latest position.
  using PressMotionHandler = std::function<bool(const TouchPoint& early, const TouchPoint& latest)>;
  // Told when an early sequence ends incomplete (output is then withheld until all are up).
  using EarlySequenceHandler = std::function<void()>;

  // The framing configuration a device profile's framing quirks call for, given whether the
  // report descriptor declares Contact Count (0x0D/0x54) and Scan Time (0x0D/0x56). Tip release
  // always flushes; the watchdog (the given interval, else 16 ms) runs only for the watchdog
  // policy and, with automatic assembly, for a controller with neither a policy nor a boundary
  // usage. Defined in HIDReportParserResolveConfig.cpp.
  static FlushConfig resolveConfig(std::optional<ProfileFlushPolicy> policy, bool hasContactCountUsage,
                                   bool hasScanTimeUsage, std::optional<std::int64_t> watchdogIntervalMs);

  // A range whose minimum is not below its maximum falls back to 0...32767. Without a scheduler
  // the watchdog never runs, whatever the configuration says.
  static std::shared_ptr<HIDReportParser> create(AxisRange rangeX, AxisRange rangeY, FlushConfig config,
                                                 std::shared_ptr<FlushScheduler> scheduler = nullptr);

  // Cancels the scheduler, so no watchdog action outlives the assembler.
  ~HIDReportParser() override;
  HIDReportParser(const HIDReportParser&) = delete;
  HIDReportParser& operator=(const HIDReportParser&) = delete;

  // ReportDescriptorInterpreter
  void setOnFrame(FrameHandler handler) override;
  FrameHandler onFrame() const override;
  // New input stream: partial records, pending watchdog and withholding are dropped. The
  // configuration, the guided-framing state, the callbacks and the counters stay.
  void resetInputState() override;
  std::uint64_t inputGeneration() const override { return inputGeneration_; }
  void handleElement(std::uint32_t usagePage, std::uint32_t usage, std::int64_t value,
                     std::uint8_t contactSlot) override;

  // On (the default): every frame goes to the frame handler. Off: a frame holding contacts is
  // assembled as usual (the records move on exactly as when it is delivered) but neither built
  // nor handed over; empty frames still are. For an owner whose handler ignores frames with
  // contacts for a while, so it does not pay for building them.
  void setDeliversContactFrames(bool delivers) { deliversContactFrames_ = delivers; }

  // The report's contact slots and the contacts its controller can track (ContactScanAssembly::
  // capacityOf). With more contacts than slots, a report whose Contact Count exceeds the slots
  // opens a scan that further reports continue: such frames name contacts by Contact Identifier
  // and are published per scan (on the scheduler's scan wait when a report is lost), until every
  // contact of them is up; with one slot, only the first finger down shows until it lifts.
  // Otherwise nothing changes. Set once, before the first value.
  void setContactScanLayout(std::size_t slots, std::int64_t capacity, bool hasScanTime);
  const std::optional<ContactScanAssembly>& contactScans() const { return scans_; }

  void setOnUnpublishedReleaseAxes(ReleaseAxesHandler handler);
  void setOnUnpublishedPressMotion(PressMotionHandler handler);
  void setOnIncompleteEarlySequence(EarlySequenceHandler handler);

  const AxisRange& rangeX() const { return rangeX_; }
  const AxisRange& rangeY() const { return rangeY_; }
  const FlushConfig& config() const { return config_; }
  // The configuration in force before a guided trial; present exactly while one is pending.
  const std::optional<FlushConfig>& previousGuidedConfig() const { return previousGuidedConfig_; }

  // Saturating, never reset (not even by resetInputState()).
  // Releases of fingers that never reached a frame and lacked X or Y after their press.
  std::int64_t unpublishedIncompleteReleases() const { return unpublishedIncompleteReleases_; }
  // Releases of fingers that never reached a frame although both coordinates had arrived.
  std::int64_t unpublishedCompleteReleases() const { return unpublishedCompleteReleases_; }
  // Every tip release seen.
  std::int64_t observedTipReleases() const { return observedTipReleases_; }

  // Puts `candidate` on trial (resetting the input state). Refused (false, nothing changes)
  // while a trial is pending, when either configuration has a watchdog, or when the candidate is
  // already in force.
  bool beginGuidedFraming(const FlushConfig& candidate);
  // awaitingVerification while a trial is pending, else the settled status (absent if none).
  std::optional<GuidedFramingStatus> guidedFramingStatus() const;
  // Keeps the candidate on trial for the session. Ignored without a pending trial.
  void confirmGuidedFraming();
  // Goes back to the configuration before the trial (resetting the input state). Ignored
  // without a pending trial.
  void restorePreviousFraming();
  // Puts a stored framing preference in force, without resetting the input state.
  void applyRestoredFraming(const FlushConfig& config);

  // Only create() can name Key; the constructor is public for std::make_shared.
 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  HIDReportParser(Key, AxisRange rangeX, AxisRange rangeY, FlushConfig config,
                  std::shared_ptr<FlushScheduler> scheduler);

 private:
  // The assembler's view of one contact slot.
  struct PartialFinger {
    bool tipDown = false;                    // last Tip Switch value was non-zero
    std::optional<std::int64_t> pendingX;    // raw X received, not yet committed
    std::optional<std::int64_t> pendingY;
    std::optional<std::int64_t> committedX;  // raw X used for frames
    std::optional<std::int64_t> committedY;
    bool freshXAfterPress = false;           // an X arrived while down since the latest press
    bool freshYAfterPress = false;
    bool emittedSincePress = false;          // appeared in a built frame since the latest press
    bool onlyEarlyFrame = false;             // position known only from an early frame so far
    std::uint8_t contactID = 0;              // last Contact Identifier the slot carried

    bool isComplete() const { return freshXAfterPress && freshYAfterPress; }
    bool isSettled() const { return isComplete() || emittedSincePress; }
    void commit() {
      if (pendingX) committedX = std::exchange(pendingX, std::nullopt);
      if (pendingY) committedY = std::exchange(pendingY, std::nullopt);
    }
  };

  // What an emission commits before it builds its frame.
  enum class CommitMode {
    pressedSlot,    // the one slot that was just pressed
    frameBoundary,  // every slot
    tipRelease,     // nothing
    freshPress,     // every down, complete finger not yet emitted; marked onlyEarlyFrame
  };

  template <class F>
  using SharedHandler = std::shared_ptr<const std::function<F>>;

  // The slot's record, created on first use. Runs for every value, so the common case is inline.
  PartialFinger& record(std::uint8_t slot) {
    if (present_.test(slot)) [[likely]] return partials_[slot];
    return addRecord(slot);
  }
  PartialFinger& addRecord(std::uint8_t slot);
  void handleAxis(std::uint8_t slot, std::int64_t value, bool isX);
  void handleTip(std::uint8_t slot, bool down);
  void handleRelease(std::uint8_t slot);
  void handleBoundary(std::uint32_t usage, bool closesFrames, std::uint32_t previousClosedBy);
  void checkFreshPress(std::uint8_t slot);
  // Split-scan reports: both boundary values of a report gathered, then the report handled.
  bool scanActive() const { return scans_ && scans_->active(); }
  void handleScanBoundary(std::uint32_t usage, std::int64_t value);
  void handleScanReport(std::int64_t contactCount, std::optional<std::int64_t> scanTime);
  void publishScanFrame(const TouchFrame& frame);
  void scanWaitFired(std::uint64_t generation);
  void emit(CommitMode mode, std::uint8_t pressedSlot = 0);
  // Whether armWatchdog() can schedule anything at all; checked inline as values arrive.
  bool hasWatchdog() const { return config_.watchdogMs && scheduler_; }
  void armWatchdog() {
    if (hasWatchdog()) scheduleWatchdog();
  }
  void scheduleWatchdog();
  void watchdogFired(std::uint64_t generation);
  TouchPoint makePoint(std::uint8_t slot, std::int64_t rawX, std::int64_t rawY) const;

  template <class Predicate>
  bool anyDown(Predicate predicate) const {
    for (std::size_t i = 0; i < slotCount_; ++i) {
      const PartialFinger& finger = partials_[slotOrder_[i]];
      if (finger.tipDown && predicate(finger)) return true;
    }
    return false;
  }

  AxisRange rangeX_;
  AxisRange rangeY_;
  AxisScale scaleX_;  // rangeX_'s normalisation, worked out once
  AxisScale scaleY_;
  FlushConfig config_;
  std::optional<FlushConfig> previousGuidedConfig_;
  std::optional<GuidedFramingStatus> settledFramingStatus_;
  std::shared_ptr<FlushScheduler> scheduler_;

  // Records by slot number; only the slots listed in slotOrder_ (ascending) exist.
  std::array<PartialFinger, 256> partials_{};
  std::bitset<256> present_;
  std::array<std::uint8_t, 256> slotOrder_{};
  std::size_t slotCount_ = 0;

  // Identity of the current input stream; every reset moves it on. Callbacks and watchdog
  // actions compare it to the value they started with.
  std::uint64_t inputGeneration_ = 0;
  bool watchdogScheduled_ = false;
  // The boundary usage whose value closed a frame, while it is the latest value received; 0
  // otherwise. The other boundary right after it is the same report's and closes nothing.
  std::uint32_t frameClosedBy_ = 0;
  // The thread the watchdog's actions run on (the main queue's), once one has run. Cancelling
  // stops a pending action only on that thread; from another, an action already under way could
  // touch this object after its destructor. Debug builds assert it at every cancel.
  std::thread::id watchdogThread_;
  void assertCancellingOnWatchdogThread() const;
  // Frames are built but withheld until every finger is up.
  bool suppressUntilAllUp_ = false;
  bool deliversContactFrames_ = true;

  std::int64_t unpublishedIncompleteReleases_ = 0;
  std::int64_t unpublishedCompleteReleases_ = 0;
  std::int64_t observedTipReleases_ = 0;

  SharedHandler<void(const TouchFrame&)> onFrame_;
  SharedHandler<void(bool, bool)> onUnpublishedReleaseAxes_;
  SharedHandler<bool(const TouchPoint&, const TouchPoint&)> onUnpublishedPressMotion_;
  SharedHandler<void()> onIncompleteEarlySequence_;

  std::optional<ContactScanAssembly> scans_;
  bool scanLayoutHasScanTime_ = false;
  std::optional<std::int64_t> reportContactCount_;  // this report's boundary values so far
  std::optional<std::int64_t> reportScanTime_;
  std::vector<ContactScanAssembly::SlotContact> scanSlots_;

  // Reused between emissions so a steady stream of frames does not allocate.
  TouchFrame frameBuffer_;
};

template <>
struct EnumText<HIDReportParser::GuidedFramingStatus> {
  using S = HIDReportParser::GuidedFramingStatus;
  static constexpr std::array<std::pair<S, std::string_view>, 3> entries{{
      {S::restoredPreference, "restoredPreference"},
      {S::awaitingVerification, "awaitingVerification"},
      {S::verifiedForSession, "verifiedForSession"},
  }};
};

// {"flushOnContactCount": ..., "flushOnScanTime": ..., "flushOnTipPress": ..., "flushOnTipRelease":
// ..., "usesAutomaticBoundarylessAssembly": ..., "watchdogMs": ...}; "watchdogMs" is left out
// when absent. Stored digests of framing material hash this form, so the key names and the
// omission rule must not change.
void to_json(nlohmann::json& json, const HIDReportParser::FlushConfig& config);
// The case name as a JSON string.
void to_json(nlohmann::json& json, HIDReportParser::GuidedFramingStatus status);

}  // namespace orvelo
