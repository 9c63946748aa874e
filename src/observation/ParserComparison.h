#pragma once
// A shadow comparison of element framing strategies on one touchscreen's live element values.
//
// The production element assembler frames contacts by one configuration, which may be wrong for
// the controller. This comparison feeds the same values to up to four shadow assemblers (the
// current configuration and the alternatives that differ from it) and lets each prove, with its
// own IndependentTouchVerifier, that two simultaneous contacts move independently. It arms when
// two fingers come down after every contact was seen up, and ends 8 s later, after 4096 values,
// or at once (invalidInput) when a value breaks the declared layout. When exactly one alternative
// proved itself and the touchscreen is idle, its configuration is offered as the idle
// alternative the owner may switch the production assembler to.
//
// Shadow frames never leave this object: they go only to the probes' verifiers.
//
// Ownership and threading: shared by its owner (the connection's input observation), main thread
// only. The end-of-window timer is a MainQueue work item that holds the comparison weakly and is
// cancelled when the comparison goes. Each element value costs a few bit operations plus, while
// some proof can still move on, one handleElement per probe, without allocation once the
// assemblers' frame buffers have grown.

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "decoding/AxisRange.h"
#include "decoding/HIDReportParser.h"
#include "decoding/IndependentTouchVerifier.h"
#include "foundation/MainQueue.h"
#include "observation/ParserComparisonSnapshot.h"

namespace orvelo {

class ParserComparison final : public std::enable_shared_from_this<ParserComparison> {
 public:
  using Strategy = ParserComparisonSnapshot::Strategy;
  using FlushConfig = HIDReportParser::FlushConfig;
  // Seconds of system uptime.
  using UptimeFunction = std::function<double()>;

  // The window after arming, and the values it takes at most.
  static constexpr double kWindowSeconds = 8.0;
  static constexpr std::int64_t kMaxValues = 4096;
  static constexpr std::int64_t kMinSlots = 2;
  static constexpr std::int64_t kMaxSlots = 40;

  // Which element value is observed: X, Y or Tip Switch of one contact slot, or the report-wide
  // Scan Time or Contact Count.
  struct Field {
    enum class Kind : std::uint8_t { x, y, tip, scanTime, contactCount };
    Kind kind = Kind::scanTime;
    std::uint8_t slot = 0;  // 0 for scanTime and contactCount

    static constexpr Field x(std::uint8_t slot) { return {Kind::x, slot}; }
    static constexpr Field y(std::uint8_t slot) { return {Kind::y, slot}; }
    static constexpr Field tip(std::uint8_t slot) { return {Kind::tip, slot}; }
    static constexpr Field scanTime() { return {Kind::scanTime, 0}; }
    static constexpr Field contactCount() { return {Kind::contactCount, 0}; }

    friend constexpr bool operator==(const Field&, const Field&) = default;
  };

  // No comparison unless both ranges are valid (minimum below maximum), 2 <= slotCount <= 40 and
  // the current configuration has no watchdog (a shadow assembler cannot run one). Without `now`
  // the system uptime is used; without `queue` no timer runs and the deadline is checked only
  // when a value arrives.
  static std::shared_ptr<ParserComparison> create(AxisRange rangeX, AxisRange rangeY, std::int64_t slotCount,
                                                  const FlushConfig& current, bool includesAutomaticFallback,
                                                  UptimeFunction now = {}, std::shared_ptr<MainQueue> queue = nullptr);

  // The configuration of an alternative strategy (automatic, scanTime, contactCount): tip release
  // plus its boundaries, no watchdog, no boundaryless assembly. Nothing for the others.
  static std::optional<FlushConfig> alternativeConfig(Strategy strategy);

  // A new comparison with the same ranges, slots, current configuration, fallback choice, clock
  // and queue, waiting for touch again; null when it cannot be built. The idle-alternative
  // handler is not carried over.
  std::shared_ptr<ParserComparison> restarted() const;

  ~ParserComparison();
  ParserComparison(const ParserComparison&) = delete;
  ParserComparison& operator=(const ParserComparison&) = delete;

  // One admitted element value. After the comparison ended only the touch state is followed.
  void observe(Field field, std::int64_t value);
  // Ends the comparison once (later calls do nothing); `invalid` means the input broke the layout.
  void finish(bool invalid);

  // The verified alternative's configuration while the touchscreen is idle after a comparison
  // that singled out exactly one alternative; never the current configuration.
  std::optional<FlushConfig> idleAlternative() const;
  // All contacts up after the first all-up state, and no invalid result.
  bool hasConfirmedIdle() const;

  const std::optional<ParserComparisonSnapshot>& result() const { return result_; }
  // Another strategy has proven itself: the finished comparison verified one, or, while it
  // runs, one of its probes has already verified independent touch.
  bool hasPassedStrategy() const;
  const std::vector<Strategy>& strategies() const { return strategies_; }
  // Uptime at which the armed window ends; absent before arming.
  std::optional<double> deadline() const { return deadline_; }
  // Called when an idle alternative becomes available: when the comparison ends with one, or
  // when the touchscreen goes idle afterwards. It may drop the comparison.
  void setOnIdleAlternative(std::function<void()> handler) { onIdleAlternative_ = std::move(handler); }

  // Only create() can name Key; the constructor is public for std::make_shared.
 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  ParserComparison(Key, AxisRange rangeX, AxisRange rangeY, std::int64_t slotCount, FlushConfig current,
                   bool includesAutomaticFallback, UptimeFunction now, std::shared_ptr<MainQueue> queue);

 private:
  // One shadow assembler and the proof it is building.
  struct Probe {
    Strategy strategy;
    std::shared_ptr<HIDReportParser> parser;
    IndependentTouchVerifier verifier;

    // A verifier that is unarmed or verified does nothing with a frame holding contacts, so
    // the parser need not build those frames. Called after every change of the verifier.
    void verifierChanged() { parser->setDeliversContactFrames(verifier.armed() && !verifier.verified()); }
  };

  void addProbe(Strategy strategy, const FlushConfig& config);
  // After the comparison ended: the press and count state only, and the idle alternative's offer.
  void followTouchState(Field field, std::int64_t value);
  // Takes the value into the touch state; false when it breaks the declared layout.
  bool admit(Field field, std::int64_t value);
  void arm();
  void announceIdleAlternative();
  bool isIdle() const { return pressed_.none() && reportedCount_ == 0; }
  // Every verifier is unarmed or verified.
  bool noProbeCanAdvance() const;

  AxisRange rangeX_;
  AxisRange rangeY_;
  std::int64_t slotCount_;
  FlushConfig currentConfig_;
  bool includesAutomaticFallback_;
  UptimeFunction now_;
  std::shared_ptr<MainQueue> queue_;
  std::vector<Strategy> strategies_;
  // Emptied when the comparison ends. Probes are boxed so their frame callbacks keep a stable
  // address.
  std::vector<std::unique_ptr<Probe>> probes_;
  std::bitset<256> initiallyReleasedSlots_;
  std::bitset<256> pressed_;
  std::optional<std::int64_t> reportedCount_;
  bool awaitingLift_ = false;
  // The probes' parsers are not fed, from a value that leaves a finger down and no verifier
  // able to move on, until the next all-up state. Nothing they would do meanwhile can matter: a
  // verified verifier ignores frames, and an unarmed one changes only on a frame without
  // contacts, which cannot match a pressed set while a finger is down. Once the last finger
  // lifted, such frames would only arm it, and the next press (a press after an unconfirmed
  // lift) gives it a fresh verifier, or the all-up state arms it and restarts its parser just
  // the same. Three or more resting fingers (which undo every proof) thus cost the probes
  // nothing per value.
  bool probesDormant_ = false;
  bool hasObservedAllUp_ = false;
  std::optional<double> deadline_;
  std::shared_ptr<WorkItem> timer_;
  std::int64_t count_ = 0;
  std::optional<ParserComparisonSnapshot> result_;
  std::function<void()> onIdleAlternative_;
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::ParserComparison::Field> {
  std::size_t operator()(const orvelo::ParserComparison::Field& field) const noexcept {
    return (static_cast<std::size_t>(field.kind) << 8) | field.slot;
  }
};
