// Scrolling with phases, its own momentum, the direct scroll trace and the native scroll contact
// boundary.

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "foundation/Saturating.h"
#include "output/EventInjector.h"
#include "output/PointerClamp.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// Scroll phases of a gesture scroll.
constexpr std::int64_t kPhaseBegan = 1;
constexpr std::int64_t kPhaseChanged = 2;
constexpr std::int64_t kPhaseEnded = 4;
constexpr std::int64_t kPhaseCancelled = 8;
constexpr std::int64_t kPhaseMayBegin = 128;
// Momentum phases and the option phase that goes with each.
constexpr std::int64_t kMomentumBegin = 1;
constexpr std::int64_t kMomentumContinue = 2;
constexpr std::int64_t kMomentumEnd = 3;
constexpr std::int64_t kMomentumOptionEnd = 19;

// One axis dominates when it is more than this many times the other; the other is dropped.
constexpr double kAxisLockRatio = 4;
// A scroll that ends faster than this (points per update) coasts on.
constexpr double kMomentumStartSpeed = 4;
constexpr double kMomentumThreshold = 0.5;  // points per tick
// Fractions carried between updates add up in binary floating point (0.4 + 0.6 is a hair below
// 1); a sum this close to the next whole point counts as that point.
constexpr double kWholePointTolerance = 1e-9;

// The whole points of an accumulator, or nothing when they do not fit in 32 bits (or it is NaN).
std::optional<std::int32_t> wholePoints(double accumulated) {
  const double whole = std::trunc(accumulated + std::copysign(kWholePointTolerance, accumulated));
  if (!(whole >= std::numeric_limits<std::int32_t>::min() && whole <= std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace

std::optional<bool> EventInjector::systemPrimaryButtonDown() const {
  if (!usesSystemInput_) return std::nullopt;
  return services_.output->primaryButtonDown();
}

bool EventInjector::postScroll(std::int32_t dx, std::int32_t dy, std::int64_t phase, Point at,
                               std::int64_t momentumPhase, std::int64_t momentumOptionPhase) {
  // Wheel deltas are tenths of the point deltas, truncated toward zero; |delta / 10| always fits.
  const auto wheel1 = static_cast<std::int32_t>(static_cast<double>(dy) / 10);
  const auto wheel2 = static_cast<std::int32_t>(static_cast<double>(dx) / 10);
  auto event = services_.output->createScrollWheelEvent(src_, ScrollUnit::pixel, 2, wheel1, wheel2, 0);
  if (!event) return false;
  event->isContinuous = true;
  event->scrollPhase = phase;
  if (momentumPhase > 0) {
    event->momentumPhase = momentumPhase;
    event->momentumOptionPhase = momentumOptionPhase;
  }
  event->pointDeltaAxis1 = dy;
  event->pointDeltaAxis2 = dx;
  event->fixedPtDeltaAxis1 = static_cast<double>(dy) / 10;
  event->fixedPtDeltaAxis2 = static_cast<double>(dx) / 10;
  event->location = at;
  if (auto& trace = activeDirectScrollTrace_) {
    if (phase == kPhaseChanged) {
      saturatingIncrement(trace->updates);
      if (dx != 0) saturatingIncrement(trace->horizontalUpdates);
      if (dy != 0) saturatingIncrement(trace->verticalUpdates);
    }
    trace->commandSeen = trace->commandSeen || (event->flags & EventFlag::command) != 0;
    trace->controlSeen = trace->controlSeen || (event->flags & EventFlag::control) != 0;
    trace->shiftSeen = trace->shiftSeen || (event->flags & EventFlag::shift) != 0;
    trace->optionSeen = trace->optionSeen || (event->flags & EventFlag::option) != 0;
  }
  postGestureEvent_(std::move(*event));
  return true;
}

void EventInjector::scrollBegan(Point at) {
  // A may-begin already posted stays in effect: this scroll takes it over.
  pendingTouchScrollHint_.reset();
  needsSystemScrollContactBoundary_ = false;
  if (usesSystemInput_ && currentBundleID_ == GestureRouter::kMapsApplicationID) {
    logger_.info("Maps gesture began as scroll");
  }
  stopAllMomentum();
  if (pendingDirectScrollTrace_) {
    pendingDirectScrollTrace_ = false;
    DirectScrollSubmissionTrace trace;
    trace.primaryDownAtBegin = systemPrimaryButtonDown();
    trace.cursorAlignedAtBegin = mouseSink_->currentCursor() == at;
    activeDirectScrollTrace_ = trace;
  }
  scrollingAt_ = at;
  scrollAccumX_ = scrollAccumY_ = 0;
  momentumVX_ = momentumVY_ = 0;
  momentumPos_ = at;
  postScroll(0, 0, kPhaseBegan, at);
}

std::optional<TouchGestureOutput> EventInjector::scrollChanged(Point at, double dx, double dy) {
  if (!scrollingAt_) return std::nullopt;
  const double multiplier = settings_.scrollMultiplier();
  double sx = dx * multiplier;
  double sy = dy * multiplier;
  if (std::fabs(sx) > kAxisLockRatio * std::fabs(sy)) {
    sy = 0;
  } else if (std::fabs(sy) > kAxisLockRatio * std::fabs(sx)) {
    sx = 0;
  }
  // Natural scrolling moves the content with the fingers; otherwise the deltas are reversed.
  if (!settings_.naturalScroll.get()) {
    sx = -sx;
    sy = -sy;
  }
  scrollAccumX_ += sx;
  scrollAccumY_ += sy;
  const auto x = wholePoints(scrollAccumX_);
  const auto y = wholePoints(scrollAccumY_);
  if (!x || !y) {
    scrollAccumX_ = scrollAccumY_ = 0;
    momentumVX_ = momentumVY_ = 0;
    return std::nullopt;
  }
  scrollAccumX_ -= *x;
  scrollAccumY_ -= *y;
  if (*x == 0 && *y == 0) return std::nullopt;
  scrollingAt_ = at;
  const bool posted = postScroll(*x, *y, kPhaseChanged, at);
  momentumVX_ = *x;
  momentumVY_ = *y;
  momentumPos_ = at;
  if (!posted) return std::nullopt;
  return TouchGestureOutput::scroll;
}

void EventInjector::scrollEnded(Point at) {
  if (!scrollingAt_) return;
  needsSystemScrollContactBoundary_ = momentumVX_ != 0 || momentumVY_ != 0;
  scrollingAt_.reset();
  scrollAccumX_ = scrollAccumY_ = 0;
  postScroll(0, 0, kPhaseEnded, at);
  completeDirectScrollTrace(false);
  if (settings_.enableMomentum() && std::hypot(momentumVX_, momentumVY_) > kMomentumStartSpeed) startMomentum(at);
}

void EventInjector::scrollCancelled(Point at) {
  if (!scrollingAt_) return;
  momentumController_->stop();
  needsSystemScrollContactBoundary_ = false;
  scrollingAt_.reset();
  scrollAccumX_ = scrollAccumY_ = 0;
  momentumVX_ = momentumVY_ = 0;
  postScroll(0, 0, kPhaseCancelled, at);
  completeDirectScrollTrace(true);
}

void EventInjector::completeDirectScrollTrace(bool cancelled) {
  if (!activeDirectScrollTrace_) return;
  DirectScrollSubmissionTrace trace = *activeDirectScrollTrace_;
  activeDirectScrollTrace_.reset();
  trace.primaryDownAtEnd = systemPrimaryButtonDown();
  trace.cancelled = cancelled;
  lastDirectScrollSubmissionTrace_ = trace;
  saturatingIncrement(directScrollTraceCount_);
  if (usesSystemInput_ && directScrollTraceCount_ <= 8) {
    logger_.notice(
        "Direct scroll submission: sequence={}, updates={}, horizontal={}, vertical={}, command={}, control={}, "
        "shift={}, option={}, primaryAtBegin={}, primaryAtEnd={}, cursorAligned={}, cancelled={}",
        directScrollTraceCount_, trace.updates, trace.horizontalUpdates, trace.verticalUpdates, trace.commandSeen,
        trace.controlSeen, trace.shiftSeen, trace.optionSeen, pub(stateText(trace.primaryDownAtBegin, "unobserved")),
        pub(stateText(trace.primaryDownAtEnd, "unobserved")), trace.cursorAlignedAtBegin, trace.cancelled);
  }
}

void EventInjector::startMomentum(Point at) {
  momentumController_->stop();
  // Shared by the tick and stop handlers of this run.
  struct Run {
    std::int64_t momentumPhase = kMomentumBegin;
    std::int64_t optionPhase = kMomentumBegin;
    bool posted = false;
  };
  auto run = std::make_shared<Run>();
  const double decay = settings_.momentumDecay();
  if (!(std::isfinite(momentumVX_) && std::isfinite(momentumVY_) && decay > 0 && decay < 1)) return;
  std::weak_ptr<EventInjector> weak = weak_from_this();
  momentumController_->start(
      Point{momentumVX_, momentumVY_}, at, decay, kMomentumThreshold,
      [weak, run](Point velocity, Point position) {
        auto self = weak.lock();
        if (!self || (velocity.x == 0 && velocity.y == 0)) return false;
        // Velocities are whole points at the start and decay below 2^31, so both fit.
        const auto dx = static_cast<std::int32_t>(velocity.x);
        const auto dy = static_cast<std::int32_t>(velocity.y);
        if (self->postScroll(dx, dy, 0, position, run->momentumPhase, run->optionPhase)) run->posted = true;
        run->momentumPhase = kMomentumContinue;
        run->optionPhase = kMomentumContinue;
        return true;
      },
      [weak, run, at] {
        auto self = weak.lock();
        if (run->posted && self) self->postScroll(0, 0, 0, at, kMomentumEnd, kMomentumOptionEnd);
      });
}

void EventInjector::prepareDirectScrollTarget(Point at) {
  if (!isFinite(at)) return;
  pendingDirectScrollTrace_ = true;
  const Point p = PointerClamp::clamp(at, pointerBounds_);
  mouseSink_->warp(p);
  mouseSink_->post(SynthEvent::Type::mouseMoved, p, MouseButton::left, 0);
  lastCursorPos_ = p;
  lastRawPos_.reset();
  if (pointerSequenceIsActive_) sequenceMovedPointer_ = true;
}

std::optional<Point> EventInjector::beginTouchScrollHint(Point at) {
  if (!needsSystemScrollContactBoundary_) return std::nullopt;
  needsSystemScrollContactBoundary_ = false;
  saturatingIncrement(scrollContactEvidence_.contactsAfterScroll);
  endTouchScrollHint();
  if (!postScroll(0, 0, kPhaseMayBegin, at)) return std::nullopt;
  pendingTouchScrollHint_ = at;
  saturatingIncrement(scrollContactEvidence_.mayBeginSubmissions);
  // One injector serves the whole process, so its first announcement is the process's first.
  if (usesSystemInput_ && scrollContactEvidence_.mayBeginSubmissions == 1) {
    logger_.notice("First native scroll contact boundary submitted; app momentum enabled: {}",
                   pub(settings_.enableMomentum()));
  }
  return at;
}

void EventInjector::endTouchScrollHint() {
  if (!pendingTouchScrollHint_) return;
  const Point at = *pendingTouchScrollHint_;
  pendingTouchScrollHint_.reset();
  if (!postScroll(0, 0, kPhaseCancelled, at)) return;
  saturatingIncrement(scrollContactEvidence_.cancellationSubmissions);
  if (usesSystemInput_ && scrollContactEvidence_.cancellationSubmissions == 1) {
    logger_.notice("First native scroll contact boundary cancellation submitted");
  }
}

}  // namespace orvelo
