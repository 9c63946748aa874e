#pragma once
// Assembles the frames of a single-slot hybrid controller, which sends one contact per report:
// the first report of a frame carries the frame's Contact Count (at least 1), the following ones
// carry 0, and a Scan Time (when present) is the same in all reports of one scan. Late,
// duplicated and interrupted fragments are rejected; the two touch proofs run on every assembled
// frame, and the time of the release that followed a successful proof is remembered.
//
// Two modes: captured (no interruption handler), where a broken frame is simply rejected, and
// passive (a handler is given), where the system only listens beside other clients, reports can
// be lost, and contacts that were down when a frame broke must be seen lifted before any frame is
// delivered again.
//
// A value owned by the device layer's record of one report ID; main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/HybridTouchFragment.h"
#include "decoding/IndependentTouchVerifier.h"
#include "decoding/ReportContactIDs.h"
#include "decoding/SingleTouchTrackingVerifier.h"
#include "decoding/TouchPoint.h"
#include "foundation/Clock.h"

namespace orvelo {

class HybridTouchObservation {
 public:
  using Fragment = HybridTouchFragment;

  // The result of one report.
  struct Output {
    enum class Kind {
      ignoredReport,   // stale or repeated report, duplicate of a delivered fragment, idle report
      partialFrame,    // the fragment joined a frame that is not complete yet
      rejectedReport,  // undecodable, or it broke the frame being assembled (which was discarded)
      decodedFrame,    // a frame completed: `points`, ascending contactID, empty when all lifted
    };
    Kind kind = Kind::ignoredReport;
    TouchFrame points;
  };

  // 100 ms in host ticks: 100,000,000 ns × denom / numer; 0 for a timebase with a zero term.
  static std::uint64_t windowTicks(const HostTimebase& timebase);

  // `timebase` converts report timestamps (host ticks) for the 100 ms assembly window.
  HybridTouchObservation(DescriptorTouchReport decoder, const HostTimebase& timebase);

  // A fresh observation of the same report with the same assembly window: no frame in assembly,
  // no timestamps, fresh proofs, no contacts or releases, all counts 0.
  HybridTouchObservation restarted() const;
  // restarted(), still awaiting the lift of every contact held now or already awaited: a finger
  // held across an interruption (a system sleep, say) must lift before its touch counts again.
  HybridTouchObservation restartedAwaitingHeldLifts() const;

  // One report of the decoder's report ID: its bytes (absent when the transport delivered no
  // usable report), its host timestamp and the uptime in seconds when it was handled. With a
  // handler the observation is passive; the handler runs when a new frame interrupts one that
  // never completed.
  Output observe(std::optional<std::span<const std::uint8_t>> bytes, std::uint64_t timestamp, double uptime,
                 const std::function<void()>& onInterruptedPassiveFrame = {});

  // The timestamp of the all-lifted report that followed a verified two-finger proof (or a
  // verified single-finger swipe); absent while a frame is being assembled.
  std::optional<std::uint64_t> verifiedReleaseTimestamp() const;
  std::optional<std::uint64_t> verifiedSingleReleaseTimestamp() const;
  // A frame has begun and is still waiting for fragments.
  bool hasFrameInProgress() const { return frame_.has_value(); }
  // Uptime (seconds) of the first fragment of the frame in progress; none without one.
  std::optional<double> frameStartUptime() const {
    return frame_ ? std::optional<double>(frame_->startedAt.uptime) : std::nullopt;
  }

  const DescriptorTouchReport& decoder() const { return decoder_; }
  std::int64_t completedFrames() const { return completedFrames_; }
  std::int64_t maximumActiveContacts() const { return maximumActiveContacts_; }
  std::int64_t distinctCatalogPeak() const { return distinctCatalogPeak_; }
  const IndependentTouchVerifier& verifier() const { return verifier_; }
  const SingleTouchTrackingVerifier& singleTracking() const { return singleTracking_; }
  // Contacts down in the last delivered frame, plus those touching in the frame being assembled.
  ReportContactIDs heldContactIDs() const;
  // Contacts seen down when a passive frame broke whose lift has not been seen yet.
  const ReportContactIDs& awaitingPassiveLifts() const { return awaitingPassiveLifts_; }

 private:
  struct PacketTime {
    std::uint64_t timestamp = 0;  // host ticks
    double uptime = 0;            // seconds
  };
  // Fragments of one frame, ascending contactID, at most one per contact.
  using Fragments = std::vector<Fragment>;
  struct Frame {
    std::optional<std::int64_t> scan;
    std::int64_t expected = 0;
    std::optional<std::int64_t> capacity;
    PacketTime startedAt;
    Fragments fragments;
  };
  struct CompletedScan {
    std::optional<std::int64_t> value;
    PacketTime time;
    Fragments fragments;
  };

  static constexpr std::int64_t kMaxFrameContacts = 40;
  static constexpr double kWindowSeconds = 0.1;

  HybridTouchObservation(DescriptorTouchReport decoder, std::uint64_t windowTicks)
      : decoder_(std::move(decoder)), windowTicks_(windowTicks) {}

  bool isWithinWindow(const PacketTime& start, const PacketTime& now) const;
  Output breakFrame(bool passive);
  void discardIncompleteFrame();
  Output observeCompleteFrame(Fragments fragments, std::optional<std::int64_t> scan, PacketTime at, bool passive);

  DescriptorTouchReport decoder_;
  std::uint64_t windowTicks_ = 0;
  std::optional<Frame> frame_;
  std::uint64_t lastTimestamp_ = 0;
  std::optional<CompletedScan> lastCompletedScan_;
  IndependentTouchVerifier verifier_;
  SingleTouchTrackingVerifier singleTracking_;
  ReportContactIDs activeIDs_;
  ReportContactIDs awaitingPassiveLifts_;
  std::optional<std::uint64_t> lastMultiRelease_;
  std::optional<std::uint64_t> lastSingleRelease_;
  std::int64_t completedFrames_ = 0;
  std::int64_t maximumActiveContacts_ = 0;
  std::int64_t distinctCatalogPeak_ = 0;
};

}  // namespace orvelo
