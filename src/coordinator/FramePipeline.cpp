// The frame pipeline's steps (FramePipeline.h). Main thread only.

#include "coordinator/FramePipeline.h"

#include <algorithm>
#include <string>

#include "foundation/MainQueue.h"
#include "foundation/ReusedTask.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/FileInteractionTiming.h"

namespace orvelo {

namespace {

// Normalised coordinates run 0...32767; anything above marks a report the decoder misread.
constexpr std::uint16_t kMaxCoordinate = 32767;
// The report summary is refreshed at most this often (seconds), for all touchscreens together.
constexpr double kSummaryInterval = 0.1;

// What a route without a calibration of its own hands on, by reference like a route's record.
const std::optional<DeviceTouchCalibration> kNoDeviceCalibration;

std::optional<SourcePointerRoute> routeForOutput(const SourceOutput& output, const DisplayTopology& topology) {
  const auto appKitFrame = topology.targetAppKitFrame(output.selection);
  if (!appKitFrame) return std::nullopt;
  const auto bounds = topology.usableCGEventFrame(*appKitFrame);
  if (!bounds) return std::nullopt;
  // The routing coordinator builds every output with the index of the display it chose here.
  const auto index = topology.resolvedIndex(output.selection.compatibilityIndex);
  if (!index) return std::nullopt;
  return SourcePointerRoute{
      .bounds = *bounds,
      .appKitFrame = *appKitFrame,
      .token = PointerTargetToken(topology, topology.resolveTarget(output.selection), output.selection),
      .target = output.target,
      .displayRotation = topology.displays()[static_cast<std::size_t>(*index)].rotationDegrees,
      .rotation = output.rotation,
      .calibration = output.calibration,
  };
}

}  // namespace

FramePipeline::FramePipeline(Host& host, GestureRecognizer& recognizer, ContactSequenceTracker<HIDDeviceKey>& contacts,
                             std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<FileInteractionTiming> timing,
                             std::weak_ptr<const void> lifetime)
    : host_(host),
      recognizer_(recognizer),
      contacts_(contacts),
      mainQueue_(std::move(mainQueue)),
      timing_(std::move(timing)),
      lifetime_(std::move(lifetime)) {}

FramePipeline::~FramePipeline() = default;

const FrameOutcome& FramePipeline::process(const TouchFrame& points, HIDDeviceKey deviceKey) {
  outcome_ = FrameOutcome{};
  const auto epoch = host_.captureInputEpoch(deviceKey);

  outcome_.consumer = host_.frameConsumer();
  switch (outcome_.consumer) {
    case FrameOutcome::Consumer::diagnostics:
      if (lastSource_) resetInteraction();
      contacts_.forceIdle();
      countContacts();
      (void)queuePublication(deviceKey, epoch, points);
      return outcome_;
    case FrameOutcome::Consumer::setupCheck:
      host_.setupCheckReceiveFrame(points, deviceKey);
      return outcome_;
    case FrameOutcome::Consumer::calibration:
      host_.calibrationReceiveFrame(points, deviceKey, host_.routingToken(deviceKey));
      return outcome_;
    case FrameOutcome::Consumer::pointer:
      break;
  }

  processPointerFrame(points, deviceKey, host_.currentTopology(), host_.routingToken(deviceKey));
  auto& publication = queuePublication(deviceKey, epoch, points);
  publication.withStatus = true;
  publication.status.assign(recognizer_.statusDescription());
  const double now = mainQueue_->now();
  if (!lastRawReportUpdate_ || now - *lastRawReportUpdate_ > kSummaryInterval) {
    lastRawReportUpdate_ = now;
    // Built from a fill and appends rather than `"[" + std::to_string(...)` or assigning "[":
    // g++ 12 takes either copy for an overlapping one (a false -Wrestrict, GCC bug 105651).
    auto& summary = publication.summary.emplace(1, '[');
    summary += std::to_string(points.size());
    summary += " pts]";
    outcome_.summaryRefreshed = true;
  }
  return outcome_;
}

// Timed as the input-frame stage of file interaction, from entry to every way out.
void FramePipeline::processPointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey,
                                        const DisplayTopology& topology,
                                        std::optional<DeviceConnectionToken> routingToken) {
  if (!timing_) return processPointerFrameSteps(points, deviceKey, topology, routingToken);
  const auto timing = timing_;
  const double since = timing->now();
  processPointerFrameSteps(points, deviceKey, topology, routingToken);
  timing->finish(FileInteractionTiming::Stage::inputFrame, since);
}

void FramePipeline::processPointerFrameSteps(const TouchFrame& points, HIDDeviceKey deviceKey,
                                             const DisplayTopology& topology,
                                             std::optional<DeviceConnectionToken> routingToken) {
  using Stop = FrameOutcome::Stop;
  if (host_.captureBlocked()) {
    outcome_.stop = Stop::captureBlocked;
    return;
  }
  if (dropOutOfRangePointerFrame(points, deviceKey)) {
    outcome_.stop = Stop::outOfRange;
    return;
  }

  const auto n = static_cast<std::int64_t>(points.size());
  if (n > 0) host_.cancelSelectionMenu();
  const bool trackedBefore = contacts_.perDevice().contains(deviceKey);

  const bool sourceRouting = host_.sourceRoutingEnabled();
  std::shared_ptr<const SourcePointerRoute> route;
  std::optional<Rect> sharedBounds;
  if (sourceRouting) {
    route = this->route(routingToken, topology);
  } else {
    sharedBounds = host_.refreshPointerTarget(topology);
  }

  // A new contact settles a pending decision as long as the output display has not changed.
  if (n > 0 && activeSource_ == deviceKey && recognizer_.isAwaitingReleasedInteractionEvidence()) {
    const bool sameDisplay = sourceRouting ? (route && sameRoute(route, sequenceRoute_)) : sharedBounds.has_value();
    if (sameDisplay) host_.settlePendingInteraction();
  }

  contacts_.observe(deviceKey, n);
  countContacts();

  const auto bounds = sourceRouting ? sourceRoutedFrameBounds(n, deviceKey, route, routingToken)
                                    : sharedFrameBounds(sharedBounds);
  if (!bounds) return;

  if (!host_.gesturesEnabled()) {
    outcome_.stop = Stop::gesturesDisabled;
    return;
  }

  if (host_.directInteractionInvalidated()) {
    outcome_.stop = Stop::interactionInvalidated;
    resetInteraction();
    return;
  }

  if (!claimPointerSequence(deviceKey, n, trackedBefore, route, routingToken)) return;

  outcome_.bounds = bounds;
  const std::optional<std::int64_t> rotation = route ? std::optional(route->rotation) : std::nullopt;
  // The route's own record, not a copy: its corners live on the heap. The frame holds the route,
  // so a rebuilt cache cannot free it under the recognizer.
  const std::optional<DeviceTouchCalibration>& calibration = route ? route->calibration : kNoDeviceCalibration;
  recognizer_.process(points, *bounds, rotation, calibration);

  if (n == 0) finishLiftedPointerFrame();
}

// The steps of a frame. Each answers none or false when the frame stops there, with the reason
// in the outcome.
// A coordinate beyond the logical range: the frame only counts its contacts, and ends the
// pointer interaction of its touchscreen. True when the frame stops here.
bool FramePipeline::dropOutOfRangePointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey) {
  const bool outOfRange = std::any_of(points.begin(), points.end(), [](const TouchPoint& point) {
    return point.x > kMaxCoordinate || point.y > kMaxCoordinate;
  });
  if (!outOfRange) return false;
  contacts_.observe(deviceKey, static_cast<std::int64_t>(points.size()));
  countContacts();
  const auto owner = activeSource_ ? activeSource_ : lastSource_;
  if (owner == deviceKey) resetInteraction();
  return true;
}

// The rectangle a frame's contacts map into under its touchscreen's route.
std::optional<Rect> FramePipeline::sourceRoutedFrameBounds(std::int64_t contacts, HIDDeviceKey deviceKey,
                                                           const std::shared_ptr<const SourcePointerRoute>& route,
                                                           std::optional<DeviceConnectionToken> routingToken) {
  using Stop = FrameOutcome::Stop;
  if (contacts > 0 && routingToken && host_.touchedController(*routingToken)) outcome_.touchedController = routingToken;
  if (activeSource_ && *activeSource_ != deviceKey) {
    outcome_.stop = Stop::otherTouchscreen;
    return std::nullopt;
  }
  if (!activeSource_ || sameRoute(sequenceRoute_, route)) {
    if (!route) outcome_.stop = Stop::noDisplay;
    return route ? std::optional(route->bounds) : std::nullopt;
  }
  // The touchscreen's display changed under the sequence: nothing of it may land elsewhere.
  outcome_.stop = Stop::displayChanged;
  resetInteraction();
  host_.withdrawPointerTarget();
  return std::nullopt;
}

// The rectangle under the shared display's (`sharedBounds`: none while that display is unavailable).
std::optional<Rect> FramePipeline::sharedFrameBounds(const std::optional<Rect>& sharedBounds) {
  using Stop = FrameOutcome::Stop;
  if (!sharedBounds) {
    // Fingers still down when the display returns belong to the lost display.
    waitForLift_ = contacts_.globalActiveContacts() > 0;
    outcome_.stop = Stop::noDisplay;
    return std::nullopt;
  }
  if (waitForLift_) {
    if (contacts_.globalActiveContacts() == 0) waitForLift_ = false;
    outcome_.stop = Stop::waitingForLift;
    return std::nullopt;
  }
  return sharedBounds;
}

// Whether the frame belongs to the pointer sequence, beginning one on a touchscreen's first
// contacts.
bool FramePipeline::claimPointerSequence(HIDDeviceKey deviceKey, std::int64_t contacts, bool trackedBefore,
                                         const std::shared_ptr<const SourcePointerRoute>& route,
                                         std::optional<DeviceConnectionToken> routingToken) {
  using Stop = FrameOutcome::Stop;
  // Frames of other touchscreens are ignored while one owns the sequence.
  if (activeSource_) {
    if (*activeSource_ == deviceKey) return true;
    outcome_.stop = Stop::otherTouchscreen;
    return false;
  }
  // Only the first frame with contacts of a touchscreen that had none may start a sequence.
  if (contacts == 0 || trackedBefore) {
    outcome_.stop = Stop::noSequence;
    return false;
  }
  if (lastSource_ && *lastSource_ != deviceKey) resetInteraction();
  host_.beginPointerSequence(route.get());
  activeSource_ = deviceKey;
  lastSource_ = deviceKey;
  lastToken_ = routingToken;
  sequenceRoute_ = route;
  outcome_.claimed = true;
  return true;
}

// All fingers lifted. A held file tap may already go out as a file click.
void FramePipeline::finishLiftedPointerFrame() {
  if (!host_.releaseHeldFileTap()) {
    resetInteraction();
    return;
  }
  // While the recognizer awaits evidence the touchscreen keeps the sequence, so its next contact
  // settles the pending decision.
  if (!recognizer_.isAwaitingReleasedInteractionEvidence()) {
    activeSource_.reset();
    outcome_.finished = true;
    if (!recognizer_.hasScheduledAction()) host_.dropInteractionSnapshot();
  }
}

void FramePipeline::countContacts() {
  host_.contactsChanged();
  // The tracker keeps only touchscreens with a contact down: the same answer as a non-zero sum.
  outcome_.contactsActive = !contacts_.perDevice().empty();
}

void FramePipeline::resetInteraction() { host_.resetPointerInteraction(); }

void FramePipeline::forgetSequence() {
  activeSource_.reset();
  lastSource_.reset();
  lastToken_.reset();
  sequenceRoute_.reset();
  outcome_.reset = true;
}

FramePublication& FramePipeline::queuePublication(HIDDeviceKey deviceKey, std::optional<Uuid> epoch,
                                                  const TouchFrame& points) {
  std::uint32_t index = 0;
  if (spare_.empty()) {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    index = spare_.back();
    spare_.pop_back();
  }
  auto& slot = slots_[index];
  slot.deviceKey = deviceKey;
  slot.epoch = epoch;
  slot.points.assign(points.begin(), points.end());
  slot.withStatus = false;
  slot.summary.reset();
  pending_.push_back(index);
  // One task a frame, holding no buffer of its own. The queue runs its tasks in the order they
  // were posted, so each one's publication is the oldest waiting.
  if (!publicationTask_) {
    publicationTask_ = std::make_unique<ReusedTask>(mainQueue_, [this, lifetime = lifetime_] {
      if (const auto owner = lifetime.lock()) showPublication();
    });
  }
  publicationTask_->post();
  outcome_.publicationQueued = true;
  return slot;
}

// Shows the oldest waiting publication unless its touchscreen's capture input epoch moved on.
void FramePipeline::showPublication() {
  if (pendingHead_ >= pending_.size()) return;
  const std::uint32_t index = pending_[pendingHead_++];
  if (pendingHead_ == pending_.size()) {
    pending_.clear();
    pendingHead_ = 0;
  }
  // The host may queue more while it shows this one; the slot is spare only afterwards.
  const auto& shown = slots_[index];
  if (shown.epoch && host_.captureInputEpoch(shown.deviceKey) == shown.epoch) host_.showPublication(shown);
  spare_.push_back(index);
}

std::shared_ptr<const SourcePointerRoute> FramePipeline::route(std::optional<DeviceConnectionToken> token,
                                                               const DisplayTopology& topology) {
  if (!host_.hasRouting() || !token) return nullptr;
  auto build = [&]() -> std::shared_ptr<const SourcePointerRoute> {
    const auto output = host_.sourceOutput(*token, topology);
    if (!output) return nullptr;
    auto route = routeForOutput(*output, topology);
    return route ? std::make_shared<const SourcePointerRoute>(std::move(*route)) : nullptr;
  };
  const auto revision = host_.sourceOutputRevision();
  if (!revision) return build();
  // The provider hands out one display list for as long as the desktop stays as it was, so its
  // address tells an unchanged desktop; the cache holds that list, so the address stays its own.
  if (routes_.revision != revision || !routes_.topology || &routes_.topology->displays() != &topology.displays()) {
    routes_.routes.clear();
    routes_.revision = revision;
    routes_.topology = topology;
  }
  for (const auto& [cached, route] : routes_.routes) {
    if (cached == *token) return route;
  }
  auto route = build();
  routes_.routes.emplace_back(*token, route);
  return route;
}

bool FramePipeline::sameRoute(const std::shared_ptr<const SourcePointerRoute>& a,
                              const std::shared_ptr<const SourcePointerRoute>& b) {
  return a == b || (a && b && *a == *b);
}

bool FramePipeline::touchscreenRemoved(HIDDeviceKey deviceKey, bool hadContacts) {
  if (contacts_.globalActiveContacts() == 0) waitForLift_ = false;
  return lastSource_ ? *lastSource_ == deviceKey : hadContacts;
}

bool FramePipeline::discardUnpublishedMotion(const TouchPoint& from, const TouchPoint& to, HIDDeviceKey deviceKey) {
  if (activeSource_ != deviceKey) return false;
  Rect screen;
  if (sequenceRoute_) {
    screen = sequenceRoute_->bounds;
  } else {
    const auto bounds = host_.interactionPointerBounds();
    if (!bounds) return false;
    screen = *bounds;
  }
  const std::optional<std::int64_t> rotation =
      sequenceRoute_ ? std::optional(sequenceRoute_->rotation) : std::nullopt;
  const std::optional<DeviceTouchCalibration>& calibration =
      sequenceRoute_ ? sequenceRoute_->calibration : kNoDeviceCalibration;
  if (!recognizer_.unpublishedMovementExceedsTapTolerance(from, to, screen, rotation, calibration)) return false;
  resetInteraction();
  return true;
}

}  // namespace orvelo
