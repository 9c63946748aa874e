/*
 * Runs several shadow HID report parsers ("probes"), one per flush strategy, over the same element
 * values, and records which strategies let an independent touch verifier prove a touch. create()
 * validates the ranges, slot count and current configuration, and the constructor adds the current
 * strategy plus each differing alternative. observe() passes every field through admit(), which
 * checks ranges and tracks pressed slots in pressed_. The timed window is armed once an all-up has
 * been seen and exactly two slots are pressed. finish() freezes a ParserComparisonSnapshot and
 * drops the probes when the deadline, the timer, the value limit or invalid input ends the window.
 * After that, followTouchState() keeps tracking touch so the idle-alternative handler can fire
 * once touch goes idle with exactly one verified strategy.
 */
#include "observation/ParserComparison.h"

#include <algorithm>
#include <utility>

#include "decoding/HidUsages.h"
#include "foundation/Clock.h"

namespace orvelo {

namespace {

using FlushConfig = HIDReportParser::FlushConfig;

// Tip release always flushes a frame; scan-time and contact-count boundaries are chosen per
// strategy.
constexpr FlushConfig boundaries(bool scanTime, bool contactCount) {
  FlushConfig config;
  config.flushOnTipRelease = true;
  config.flushOnScanTime = scanTime;
  config.flushOnContactCount = contactCount;
  return config;
}

// The element value a field stands for, as the assembler takes it.
struct Usage {
  std::uint32_t page;
  std::uint32_t usage;
  std::uint8_t slot;
};

// X, Y and tip keep the field's slot, while scan time and contact count are always taken at slot
// 0. The trailing {0,0,0} covers values outside the enum.
Usage usageOf(ParserComparison::Field field) {
  using Kind = ParserComparison::Field::Kind;
  switch (field.kind) {
    case Kind::x:
      return {hid::kPageGenericDesktop, hid::kUsageX, field.slot};
    case Kind::y:
      return {hid::kPageGenericDesktop, hid::kUsageY, field.slot};
    case Kind::tip:
      return {hid::kPageDigitizer, hid::kUsageTipSwitch, field.slot};
    case Kind::scanTime:
      return {hid::kPageDigitizer, hid::kUsageScanTime, 0};
    case Kind::contactCount:
      return {hid::kPageDigitizer, hid::kUsageContactCount, 0};
  }
  return {0, 0, 0};
}

// Both bounds are inclusive: range 0..4095 admits 0 and 4095 and rejects 4096.
bool contains(AxisRange range, std::int64_t value) { return value >= range.logicalMin && value <= range.logicalMax; }

}  // namespace

// automatic flushes on both scan time and contact count, and scanTime and contactCount each flush
// on one of them. current, wchRaw and descriptorRaw have no flush configuration of their own here,
// so they yield nullopt.
std::optional<FlushConfig> ParserComparison::alternativeConfig(Strategy strategy) {
  switch (strategy) {
    case Strategy::automatic:
      return boundaries(true, true);
    case Strategy::scanTime:
      return boundaries(true, false);
    case Strategy::contactCount:
      return boundaries(false, true);
    case Strategy::current:
    case Strategy::wchRaw:
    case Strategy::descriptorRaw:
      return std::nullopt;
  }
  return std::nullopt;
}

// Returns nullptr for an invalid axis range, for a slot count outside kMinSlots..kMaxSlots, or for
// a current configuration with watchdogMs set. A missing clock defaults to the shared system
// uptime.
std::shared_ptr<ParserComparison> ParserComparison::create(AxisRange rangeX, AxisRange rangeY, std::int64_t slotCount,
                                                           const FlushConfig& current, bool includesAutomaticFallback,
                                                           UptimeFunction now, std::shared_ptr<MainQueue> queue) {
  if (!rangeX.isValid() || !rangeY.isValid()) return nullptr;
  if (slotCount < kMinSlots || slotCount > kMaxSlots) return nullptr;
  if (current.watchdogMs) return nullptr;
  if (!now) now = [] { return SystemClock::shared()->uptime(); };
  return std::make_shared<ParserComparison>(Key{}, rangeX, rangeY, slotCount, current, includesAutomaticFallback,
                                            std::move(now), std::move(queue));
}

ParserComparison::ParserComparison(Key, AxisRange rangeX, AxisRange rangeY, std::int64_t slotCount,
                                   FlushConfig current, bool includesAutomaticFallback, UptimeFunction now,
                                   std::shared_ptr<MainQueue> queue)
    : rangeX_(rangeX),
      rangeY_(rangeY),
      slotCount_(slotCount),
      currentConfig_(current),
      includesAutomaticFallback_(includesAutomaticFallback),
      now_(std::move(now)),
      queue_(std::move(queue)) {
  // The current strategy is always the first probe. An alternative is added only if it is allowed,
  // has a configuration and differs from the current one. For example, with current =
  // scan-time-only and the fallback allowed, the probes are current, automatic and contactCount.
  addProbe(Strategy::current, currentConfig_);
  const auto offer = [&](Strategy strategy, bool allowed) {
    const auto config = alternativeConfig(strategy);
    if (allowed && config && *config != currentConfig_) addProbe(strategy, *config);
  };
  offer(Strategy::automatic, includesAutomaticFallback);
  offer(Strategy::scanTime, true);
  offer(Strategy::contactCount, true);
}

std::shared_ptr<ParserComparison> ParserComparison::restarted() const {
  return create(rangeX_, rangeY_, slotCount_, currentConfig_, includesAutomaticFallback_, now_, queue_);
}

// Cancels a pending window timer. The timer's callback holds only a weak pointer, so it also
// cannot reach a destroyed comparison.
ParserComparison::~ParserComparison() {
  if (timer_) timer_->cancel();
}

void ParserComparison::addProbe(Strategy strategy, const FlushConfig& config) {
  auto probe = std::make_unique<Probe>(Probe{strategy, HIDReportParser::create(rangeX_, rangeY_, config), {}});
  // The shadow assemblers have no scheduler, so their frames arrive only inside handleElement
  // calls this comparison makes while it holds its probes: plain pointers cannot dangle here.
  Probe* target = probe.get();
  // A frame is verified only when its contact IDs equal the pressed slots exactly. With slots 0
  // and 1 pressed, a frame with contacts 0 and 1 is observed; a frame with only contact 0 is
  // ignored.
  probe->parser->setOnFrame([this, target](const TouchFrame& frame) {
    // A frame that still shows a lifted contact, or misses a pressed one, proves nothing.
    std::bitset<256> ids;
    for (const auto& point : frame) ids.set(point.contactID);
    if (ids == pressed_) {
      target->verifier.observe(frame);
      target->verifierChanged();
    }
  });
  probe->verifierChanged();
  strategies_.push_back(strategy);
  probes_.push_back(std::move(probe));
}

// Handles each value in order: the expiry check, then tracking-only mode once a result exists,
// then admission, where a rejected value ends the comparison as invalid input. After that come
// arming, feeding the probes, the idle and dormancy updates, and the value count.
void ParserComparison::observe(Field field, std::int64_t value) {
  // A deadline can pass without the timer firing (e.g. without a queue). This check closes the
  // window on the next value instead.
  if (deadline_ && !result_ && now_() >= *deadline_) {
    // The idle-alternative handler may let go of this comparison; stay alive for the rest.
    const auto keepAlive = shared_from_this();
    finish(false);
    // Falls through: only the touch state is followed from here on.
  }
  if (result_) return followTouchState(field, value);
  if (!admit(field, value)) return finish(true);

  // Arms only once, and only after a confirmed all-up with exactly two slots pressed; a first
  // touch of one or three fingers never opens the window.
  if (!deadline_ && hasObservedAllUp_ && pressed_.count() == 2) arm();

  if (!probesDormant_) {
    const Usage usage = usageOf(field);
    for (auto& probe : probes_) probe->parser->handleElement(usage.page, usage.usage, value, usage.slot);
  }

  // Idle first: it is the cheap test that fails while fingers rest.
  if (isIdle() && (awaitingLift_ || (!hasObservedAllUp_ &&
                                     initiallyReleasedSlots_.count() == static_cast<std::size_t>(slotCount_)))) {
    awaitingLift_ = false;
    hasObservedAllUp_ = true;
    probesDormant_ = false;
    for (auto& probe : probes_) {
      probe->verifier.observe({});
      probe->verifierChanged();
      probe->parser->resetInputState();
    }
  } else if (!probesDormant_ && pressed_.any() && noProbeCanAdvance()) {
    probesDormant_ = true;
  }

  // Only values after arming count toward kMaxValues.
  if (deadline_) {
    ++count_;
    if (count_ >= kMaxValues) finish(false);
  }
}

// Keeps pressed_ and reportedCount_ current after the verdict. The handler is announced only on a
// transition from not idle to idle, and only when idleAlternative() has a configuration.
void ParserComparison::followTouchState(Field field, std::int64_t value) {
  const bool wasIdle = isIdle();
  switch (field.kind) {
    case Field::Kind::tip:
      if (value != 0) {
        pressed_.set(field.slot);
        reportedCount_.reset();
      } else {
        pressed_.reset(field.slot);
      }
      break;
    case Field::Kind::contactCount:
      reportedCount_ = value;
      break;
    case Field::Kind::x:
    case Field::Kind::y:
    case Field::Kind::scanTime:
      break;
  }
  if (!wasIdle && idleAlternative()) announceIdleAlternative();
}

// Tip values other than 0 and 1, coordinates outside their axis range, and contact counts above
// slotCount are rejected. Scan time is always admitted.
bool ParserComparison::admit(Field field, std::int64_t value) {
  switch (field.kind) {
    case Field::Kind::x:
    case Field::Kind::y:
      return contains(field.kind == Field::Kind::x ? rangeX_ : rangeY_, value);
    case Field::Kind::tip:
      if (value == 0) {
        pressed_.reset(field.slot);
        // Before the first all-up, released slots are collected so that all slots reporting
        // release can count as the initial all-up.
        if (!hasObservedAllUp_) initiallyReleasedSlots_.set(field.slot);
        return true;
      }
      if (value != 1) return false;
      // Verifiers already verified keep their proof; only unverified ones start over with reset
      // parsers.
      if (awaitingLift_ && pressed_.none()) {
        // A new touch after a lift that was never confirmed as all-up: proofs still running
        // must not join the two touches.
        for (auto& probe : probes_) {
          if (probe->verifier.verified()) continue;
          probe->verifier = IndependentTouchVerifier();
          probe->verifierChanged();
          probe->parser->resetInputState();
        }
      }
      pressed_.set(field.slot);
      awaitingLift_ = true;
      // A stale count of zero is dropped once a tip is down.
      if (reportedCount_ == 0) reportedCount_.reset();
      return true;
    case Field::Kind::contactCount:
      if (value > slotCount_) return false;
      reportedCount_ = value;
      return true;
    case Field::Kind::scanTime:
      return true;
  }
  return true;
}

// Also true when there are no probes, since all_of over an empty range is true.
bool ParserComparison::noProbeCanAdvance() const {
  return std::all_of(probes_.begin(), probes_.end(), [](const auto& probe) {
    return !probe->verifier.armed() || probe->verifier.verified();
  });
}

// After finish() the probes are gone, so the frozen result answers instead.
bool ParserComparison::hasPassedStrategy() const {
  if (result_) return !result_->verifiedStrategies.empty();
  return std::any_of(probes_.begin(), probes_.end(), [](const auto& probe) { return probe->verifier.verified(); });
}

// The deadline is always recorded; a timer is posted only when a queue exists.
void ParserComparison::arm() {
  deadline_ = now_() + kWindowSeconds;
  if (!queue_) return;
  timer_ = queue_->postAfter(kWindowSeconds, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->finish(false);
  });
}

// Runs once per comparison. Invalid input discards every proof, so the state is invalidInput.
// Otherwise 1 verified strategy gives oneStrategyObserved, more than 1 gives ambiguous, and none
// gives inconclusive.
void ParserComparison::finish(bool invalid) {
  if (result_) return;
  ParserComparisonSnapshot snapshot;
  snapshot.strategies = strategies_;
  if (!invalid) {
    for (const auto& probe : probes_) {
      if (probe->verifier.verified()) snapshot.verifiedStrategies.push_back(probe->strategy);
    }
  }
  if (snapshot.verifiedStrategies.size() == 1) {
    snapshot.state = ParserComparisonSnapshot::State::oneStrategyObserved;
  } else if (snapshot.verifiedStrategies.size() > 1) {
    snapshot.state = ParserComparisonSnapshot::State::ambiguous;
  } else {
    snapshot.state = invalid ? ParserComparisonSnapshot::State::invalidInput : ParserComparisonSnapshot::State::inconclusive;
  }
  result_ = std::move(snapshot);
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  // Probes are dropped only after their verdicts are read into the snapshot.
  probes_.clear();
  // Last: the handler may let go of this comparison.
  if (idleAlternative()) announceIdleAlternative();
}

// The handler is called on a copy, so it can replace itself or release this comparison during the
// call.
void ParserComparison::announceIdleAlternative() {
  // A copy: the handler may replace itself or drop this comparison.
  if (auto handler = onIdleAlternative_) handler();
}

// Requires a confirmed all-up, current idle, and a result naming exactly one strategy. It returns
// that strategy's configuration, so a sole verified current strategy yields nullopt. For example,
// {scanTime} yields scan-time-only flushing.
std::optional<FlushConfig> ParserComparison::idleAlternative() const {
  if (!hasObservedAllUp_ || !isIdle() || !result_) return std::nullopt;
  if (result_->state != ParserComparisonSnapshot::State::oneStrategyObserved) return std::nullopt;
  return alternativeConfig(result_->verifiedStrategies.front());
}

// Idle after an all-up counts as confirmed unless the comparison ended on invalid input.
bool ParserComparison::hasConfirmedIdle() const {
  if (!hasObservedAllUp_ || !isIdle()) return false;
  return !result_ || result_->state != ParserComparisonSnapshot::State::invalidInput;
}

}  // namespace orvelo
