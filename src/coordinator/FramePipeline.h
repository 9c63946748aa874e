#pragma once
// Every decoded frame of a touchscreen: which consumer takes it, and for the pointer which
// touchscreen owns the contact sequence, which display it drives, what the recognizer sees and
// what the user interface is shown one main-queue turn later. It keeps the pointer sequence (its
// owner, the route it began on), the wait for the fingers of a lost display, the per-touchscreen
// route cache and the queued frame publications; the rest it reaches through its host.
//
// process() answers what the frame did as a value. The coordinator's published values are
// written by the host at the point of the frame they always were (contacts, last touched
// controller, the shown publication), so their order against the recognizer's output holds;
// the outcome records each of them.
//
// Main thread only. The recognizer runs synchronously inside process() and its gesture output
// reaches the host; the host notes each event here (noteGesture) so the outcome lists it.
// Publications are shown one main-queue turn later, and dropped when the touchscreen's capture
// input epoch moved on. process() allocates nothing once the publication slots are warm.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnectionToken.h"
#include "coordinator/SourcePointerRoute.h"
#include "decoding/ContactSequenceTracker.h"
#include "decoding/TouchPoint.h"
#include "ports/HidDevice.h"
#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "gestures/GestureEvent.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class FileInteractionTiming;
class GestureRecognizer;
class MainQueue;
class ReusedTask;

// What one frame shows the user interface, one main-queue turn after the frame, while the
// touchscreen keeps the capture input epoch it had. Slots are reused, so their buffers are too.
struct FramePublication {
  HIDDeviceKey deviceKey{};
  std::optional<Uuid> epoch;
  TouchFrame points;
  bool withStatus = false;  // diagnostics shows the points alone
  std::string status;
  std::optional<std::string> summary;
};

// The events the recognizer published during one frame, in order; a fixed list, so collecting
// them allocates nothing. Events past its capacity are only counted.
struct FrameGestures {
  static constexpr std::size_t kCapacity = 8;
  std::array<GestureEvent::Kind, kCapacity> kinds{};
  std::uint8_t size = 0;
  std::uint16_t overflow = 0;

  void push(GestureEvent::Kind kind) {
    if (size < kCapacity) {
      kinds[size++] = kind;
    } else {
      ++overflow;
    }
  }
  std::vector<GestureEvent::Kind> list() const { return {kinds.begin(), kinds.begin() + size}; }
};

// What one frame did.
struct FrameOutcome {
  enum class Consumer : std::uint8_t { diagnostics, setupCheck, calibration, pointer };
  // Where a pointer frame stopped before the recognizer; none: the recognizer saw it.
  enum class Stop : std::uint8_t {
    none,
    captureBlocked,          // capture paused, or the input permission blocks it
    outOfRange,              // a coordinate the decoder misread: contacts counted only
    noDisplay,               // no route for the touchscreen, or the shared display is unavailable
    waitingForLift,          // fingers of a lost display are still down
    otherTouchscreen,        // another touchscreen owns the sequence
    displayChanged,          // the touchscreen's display changed under its sequence
    gesturesDisabled,        // the capture gate is closed
    interactionInvalidated,  // the direct interaction's context went away
    noSequence,              // no sequence under way, and this frame may not begin one
  };

  Consumer consumer = Consumer::pointer;
  Stop stop = Stop::none;
  // The display rectangle (event coordinates) the contacts were mapped into.
  std::optional<Rect> bounds;
  bool claimed = false;   // the frame began a pointer sequence
  bool finished = false;  // all fingers lifted and the touchscreen gave up the sequence
  bool reset = false;     // the pointer interaction was ended during the frame
  // What the host published: whether any contact is down (none: contacts were not counted) and
  // the controller newly touched.
  std::optional<bool> contactsActive;
  std::optional<DeviceConnectionToken> touchedController;
  bool publicationQueued = false;
  bool summaryRefreshed = false;
  FrameGestures gestures;
};

class FramePipeline {
 public:
  // What the pipeline reaches of the coordinator. Main thread only, called synchronously.
  class Host {
   public:
    virtual ~Host() = default;

    // Which consumer takes frames now: diagnostics, the setup check and calibration, asked in
    // this order, go ahead of the pointer. One call, as it is asked on every frame.
    virtual FrameOutcome::Consumer frameConsumer() const = 0;
    virtual void setupCheckReceiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey) = 0;
    virtual void calibrationReceiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey,
                                         std::optional<DeviceConnectionToken> routingToken) = 0;

    // The touchscreen as the device layer knows it now.
    virtual std::optional<Uuid> captureInputEpoch(HIDDeviceKey deviceKey) const = 0;
    virtual std::optional<DeviceConnectionToken> routingToken(HIDDeviceKey deviceKey) const = 0;

    // Capture and routing.
    virtual bool captureBlocked() const = 0;
    virtual bool gesturesEnabled() const = 0;
    virtual DisplayTopology currentTopology() const = 0;
    virtual bool sourceRoutingEnabled() const = 0;
    // Brings the shared target in line with `topology`; its rectangle, none while unavailable.
    virtual std::optional<Rect> refreshPointerTarget(const DisplayTopology& topology) = 0;
    // The routing reads the route cache stands on; without routing there are no routes.
    virtual bool hasRouting() const = 0;
    virtual std::optional<SourceOutput> sourceOutput(DeviceConnectionToken token,
                                                     const DisplayTopology& topology) const = 0;
    virtual std::optional<SourceOutputRevision> sourceOutputRevision() const = 0;

    // The direct interaction and pointer output.
    virtual void cancelSelectionMenu() = 0;
    // A new contact on the same display settles the pending interaction decision.
    virtual void settlePendingInteraction() = 0;
    // True (after tracing it) when a direct interaction is under way whose context went away.
    virtual bool directInteractionInvalidated() = 0;
    // Ends every pointer and gesture interaction; calls forgetSequence() after the collaborators.
    virtual void resetPointerInteraction() = 0;
    virtual void withdrawPointerTarget() = 0;
    // Points the injector at `route` (null: keep the shared target) and begins its sequence.
    virtual void beginPointerSequence(const SourcePointerRoute* route) = 0;
    // All fingers lifted: a held file tap may go out now. False when the held decision is no
    // longer current (the pipeline then ends the interaction).
    virtual bool releaseHeldFileTap() = 0;
    // The touchscreen gave up the sequence and no timed step is left to use the interaction.
    virtual void dropInteractionSnapshot() = 0;
    // The injector's interaction target rectangle; none without a target.
    virtual std::optional<Rect> interactionPointerBounds() const = 0;

    // The coordinator's published values.
    virtual void contactsChanged() = 0;
    // True when `token` differs from the last touched controller, which it now is.
    virtual bool touchedController(DeviceConnectionToken token) = 0;
    virtual void showPublication(const FramePublication& publication) = 0;
  };

  // `lifetime` is whatever owns the pipeline: a publication posted to `mainQueue` shows nothing
  // once it is gone. `timing` (may be null) times each pointer frame as the input-frame stage.
  FramePipeline(Host& host, GestureRecognizer& recognizer, ContactSequenceTracker<HIDDeviceKey>& contacts,
                std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<FileInteractionTiming> timing,
                std::weak_ptr<const void> lifetime);
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  // One frame of `deviceKey` as the device layer delivered it. What it did stays readable until
  // the next frame.
  const FrameOutcome& process(const TouchFrame& points, HIDDeviceKey deviceKey);
  // An event the recognizer published; listed in the outcome of the frame under way.
  void noteGesture(GestureEvent::Kind kind) { outcome_.gestures.push(kind); }

  // The touchscreen's route in `topology` (null: none), from the cache while the displays and
  // the routing revision stand still.
  std::shared_ptr<const SourcePointerRoute> route(std::optional<DeviceConnectionToken> token,
                                                  const DisplayTopology& topology);
  // Equal routes, or none on both sides.
  static bool sameRoute(const std::shared_ptr<const SourcePointerRoute>& a,
                        const std::shared_ptr<const SourcePointerRoute>& b);

  // ---- The pointer sequence ----
  const std::optional<HIDDeviceKey>& activeSource() const { return activeSource_; }
  const std::optional<HIDDeviceKey>& lastSource() const { return lastSource_; }
  const std::optional<DeviceConnectionToken>& lastToken() const { return lastToken_; }
  // The route the sequence under way began on; shared with the route cache, never changed.
  const std::shared_ptr<const SourcePointerRoute>& sequenceRoute() const { return sequenceRoute_; }
  void releaseActiveSource() { activeSource_.reset(); }
  // Forgets the sequence; the host's reset calls it after its collaborators.
  void forgetSequence();
  bool waitsForLift() const { return waitForLift_; }
  void setWaitForLift(bool wait) { waitForLift_ = wait; }

  // Records the displays and the shared display identity of a refresh; true when either
  // differs from the last one recorded. Asked on every frame of shared routing, so inline.
  bool noteDisplays(const DisplayTopology& topology, const std::optional<DisplayIdentity>& sharedIdentity) {
    if (lastDisplaySnapshot_ && *lastDisplaySnapshot_ == topology && sharedIdentity == lastSharedDisplayIdentity_) {
      return false;
    }
    lastDisplaySnapshot_ = topology;
    lastSharedDisplayIdentity_ = sharedIdentity;
    return true;
  }

  // A touchscreen went away or started over (`hadContacts`: it had fingers down). True when
  // the pointer interaction must end.
  bool touchscreenRemoved(HIDDeviceKey deviceKey, bool hadContacts);
  // Motion the device layer did not publish: true, with the interaction ended, when it moved
  // the sequence's contact beyond the tap tolerance.
  bool discardUnpublishedMotion(const TouchPoint& from, const TouchPoint& to, HIDDeviceKey deviceKey);

 private:
  friend class HIDManagerTestAccess;

  void processPointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey, const DisplayTopology& topology,
                           std::optional<DeviceConnectionToken> routingToken);
  void processPointerFrameSteps(const TouchFrame& points, HIDDeviceKey deviceKey, const DisplayTopology& topology,
                                std::optional<DeviceConnectionToken> routingToken);
  bool dropOutOfRangePointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey);
  std::optional<Rect> sourceRoutedFrameBounds(std::int64_t contacts, HIDDeviceKey deviceKey,
                                              const std::shared_ptr<const SourcePointerRoute>& route,
                                              std::optional<DeviceConnectionToken> routingToken);
  std::optional<Rect> sharedFrameBounds(const std::optional<Rect>& sharedBounds);
  bool claimPointerSequence(HIDDeviceKey deviceKey, std::int64_t contacts, bool trackedBefore,
                            const std::shared_ptr<const SourcePointerRoute>& route,
                            std::optional<DeviceConnectionToken> routingToken);
  void finishLiftedPointerFrame();
  void countContacts();
  void resetInteraction();
  // Queues a publication of `points` (the caller fills in the rest of the returned slot, which
  // stays valid until the next call) and posts the one task that shows it.
  FramePublication& queuePublication(HIDDeviceKey deviceKey, std::optional<Uuid> epoch, const TouchFrame& points);
  void showPublication();

  Host& host_;
  GestureRecognizer& recognizer_;
  ContactSequenceTracker<HIDDeviceKey>& contacts_;
  std::shared_ptr<MainQueue> mainQueue_;
  std::shared_ptr<FileInteractionTiming> timing_;
  std::weak_ptr<const void> lifetime_;

  // What the frame under way did so far; started afresh by each frame.
  FrameOutcome outcome_;

  // ---- The pointer sequence ----
  std::optional<double> lastRawReportUpdate_;  // seconds of uptime; none: never
  std::optional<HIDDeviceKey> activeSource_;
  std::optional<HIDDeviceKey> lastSource_;
  std::optional<DeviceConnectionToken> lastToken_;
  std::shared_ptr<const SourcePointerRoute> sequenceRoute_;
  bool waitForLift_ = false;
  std::optional<DisplayTopology> lastDisplaySnapshot_;
  std::optional<DisplayIdentity> lastSharedDisplayIdentity_;

  // ---- Frame publications. Slots stay where they were made (a deque keeps their addresses as
  // it grows), so a slot is filled and shown in place and its buffers serve frame after frame.
  // The waiting ones by index from pendingHead_ on, oldest first; the shown ones in spare_ ----
  std::deque<FramePublication> slots_;
  std::vector<std::uint32_t> pending_;
  std::size_t pendingHead_ = 0;
  std::vector<std::uint32_t> spare_;
  // Shows the oldest waiting publication; posted once per frame (made on the first frame).
  std::unique_ptr<ReusedTask> publicationTask_;

  // ---- Per-touchscreen routes, each built once for one display list and one routing revision ----
  // Frames ask for their touchscreen's route on every report; an unchanged desktop and unchanged
  // routing give the same answer, so it is kept (none included) until either moves on.
  struct RouteCache {
    // The displays the routes were built on, held so that no other display list can take their
    // address while it names them.
    std::optional<DisplayTopology> topology;
    std::optional<SourceOutputRevision> revision;
    std::vector<std::pair<DeviceConnectionToken, std::shared_ptr<const SourcePointerRoute>>> routes;
  };
  RouteCache routes_;
};

}  // namespace orvelo
