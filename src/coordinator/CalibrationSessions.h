#pragma once
// The corner calibration sessions: one at a time, shared (the one output display every
// touchscreen drives; corners kept in the touch settings) or of one touchscreen (on the display
// it is routed to; kept with its session-only binding or its stored pairing). The overlay begins
// a session, hears every calibration frame through subscribeTouches, and then either saves the
// captured corners ([rawX, rawY, targetX, targetY] in corner order), which ends the session, or
// ends it. Every refusal is silent: none, false or nothing, never a log line; the overlay words
// its own quality texts.
//
// A session exists only while the owner's calibrating flag (its status) is set: a begin creates
// it only while the flag is false and sets the flag right after, and whatever clears the flag
// clears both sessions (the owner's observer of the flag calls reset()). Everything else the sessions need
// of the coordinator (routes, the shared display, contact counting, what stands in the way) comes
// through Host.
//
// Main thread only. The store step runs synchronously inside Host::withRouting. Calibration
// touches are delivered synchronously: subscribers run before receiveFrame returns.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection/DeviceConnectionToken.h"
#include "coordinator/SourcePointerRoute.h"
#include "decoding/TouchPoint.h"
#include "foundation/Geometry.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "ports/HidDevice.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class HIDManagerTestAccess;
class MonitorRoutingCoordinator;
class TouchSettings;

// What a begin answers: the session's id, the desktop frame the overlay covers and the rectangle
// of its targets in event coordinates.
struct CalibrationBegin {
  Uuid id;
  Rect appKitFrame;
  Rect cgEventFrame;
  friend bool operator==(const CalibrationBegin&, const CalibrationBegin&) = default;
};

// One calibration frame: how many contacts it has, and the raw position of the only one when
// there is exactly one.
struct CalibrationTouch {
  std::int64_t contacts = 0;
  std::optional<std::uint16_t> rawX{};
  std::optional<std::uint16_t> rawY{};
  // "contacts" always; "rawX" and "rawY" only with a raw position.
  std::map<std::string, std::int64_t> userInfo() const;
  friend bool operator==(const CalibrationTouch&, const CalibrationTouch&) = default;
};

class CalibrationSessions {
 public:
  using Corners = std::vector<std::vector<double>>;

  // What the sessions ask of the coordinator. Every member is required.
  struct Host {
    std::function<void()> assertOnMainThread;
    // ---- The owner's calibrating flag; every write runs the owner's observer ----
    std::function<bool()> calibrating;
    std::function<void(bool)> setCalibrating;
    // ---- What stands in the way of a begin or a clear ----
    std::function<bool()> touchscreenConnected;
    std::function<bool()> setupCheckRunning;
    std::function<bool()> capturePaused;
    // Some touchscreen is inside a touch-mode trial or holds back its trial output.
    std::function<bool()> modeTrialInProgress;
    // Accessibility is trusted and the input permission does not block capture.
    std::function<bool()> trustedInputAllowed;
    std::function<bool()> inDiagnosticsMode;
    // A finger is down or a touch sequence is still under way.
    std::function<bool()> touchSequenceActive;
    // ---- Routes and displays ----
    std::function<bool()> sourceRoutingEnabled;
    std::function<std::optional<SourcePointerRoute>(DeviceConnectionToken, const DisplayTopology&)> sourceRoute;
    // Brings pointer output in line with the displays (which may end a session); answers the
    // shared output rectangle in event coordinates.
    std::function<std::optional<Rect>(const DisplayTopology&)> refreshPointerTarget;
    // The shared selection, unless it cannot name a single output in the displays.
    std::function<std::optional<DisplayTargetSelection>(const DisplayTopology&)> usableSharedSelection;
    std::function<DisplayTopology()> currentTopology;
    // Runs the body with the routing coordinator, creating it on first use.
    std::function<bool(const std::function<bool(MonitorRoutingCoordinator&)>&)> withRouting;
    std::function<void()> publishIdentifyState;
    // ---- The pointer and the contact count ----
    std::function<void()> resetPointerInteraction;
    // Counts `contacts` down on the touchscreen and republishes whether any contact is down.
    std::function<void(HIDDeviceKey, std::int64_t contacts)> countContacts;
    // Ends a pointer interaction under way and counts no contact down anywhere.
    std::function<void()> dropAllContacts;
  };

  CalibrationSessions(Host host, std::shared_ptr<TouchSettings> settings);

  // The name the overlay knows the calibration frames by.
  static constexpr std::string_view touchNotification = "HIDCalibrationTouch";
  // Delivered synchronously, inside the frame's delivery, for every frame a calibration takes
  // (not for another touchscreen's frames during a per-touchscreen calibration).
  Subscription subscribeTouches(std::function<void(const CalibrationTouch&)> handler) const {
    return touches_.subscribe(std::move(handler));
  }

  // Starts a shared calibration; none unless a touchscreen is connected and trusted input can be
  // captured, nothing else (setup check, pause, touch-mode trial, diagnostics, finger down) is
  // in the way, and the shared output is one usable display larger than 160 points each way.
  std::optional<CalibrationBegin> beginShared(const DisplayTopology& topology);
  // Starts the calibration of one touchscreen in per-touchscreen routing, whose route in
  // `topology` must lead to `target` on a display of known rotation larger than 160 points.
  // Needs neither a connected flag nor Accessibility trust nor the input permission: the
  // touchscreen's own route stands for all three.
  std::optional<CalibrationBegin> beginDevice(DeviceConnectionToken controller, const TouchscreenDisplayTarget& target,
                                              const DisplayTopology& topology);
  // A shared session runs with the touch rotated a quarter turn (90 or 270 degrees): the
  // overlay's quality check then accepts swapped axes.
  bool sharedAllowsSwappedAxes() const;
  // The touchscreen's route in `topology` carries its own calibration.
  bool hasActiveDeviceCalibration(DeviceConnectionToken controller, const DisplayTopology& topology) const;
  // Ends the calibration session with this id, when it is the one open.
  void endShared(const Uuid& id);
  void endDevice(const Uuid& id);
  // Validates and stores the captured corners of the running session with this id, then ends it.
  // A refusal keeps the session for another capture, except a per-touchscreen save whose route
  // changed since the begin, which ends it. Without a topology: the current displays.
  bool saveShared(const Uuid& id, const Corners& corners);
  bool saveShared(const Uuid& id, const Corners& corners, const DisplayTopology& topology);
  bool saveDevice(const Uuid& id, const Corners& corners);
  bool saveDevice(const Uuid& id, const Corners& corners, const DisplayTopology& topology);
  // Removes the shared corners, or one touchscreen's own calibration; false while a calibration
  // or the setup check runs or a finger is down.
  bool clearShared();
  bool clearDevice(DeviceConnectionToken controller);
  // Every frame while calibrating: counts its contacts and tells the overlay.
  // `token`: the touchscreen's routing identity, when it has one.
  void receiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey, std::optional<DeviceConnectionToken> token);

  // ---- For the coordinator ----
  bool hasDeviceSession() const { return device_.has_value(); }
  bool hasSharedSession() const { return shared_.has_value(); }
  // Ends the per-touchscreen session of `controller`; true when there was one.
  bool endDeviceSessionOf(std::optional<DeviceConnectionToken> controller);
  // Ends the shared session, when one is open.
  void endSharedSession();
  // Ends the per-touchscreen session whose route in `topology` is gone or no longer the one it
  // was begun on.
  void endDeviceSessionUnlessRouteHolds(const DisplayTopology& topology);
  // Ends the shared session unless the displays, the shared choice and the touch rotation it was
  // begun with still hold and the shared output has a frame.
  void endSharedSessionUnlessItFits(bool hasFrame, const DisplayTopology& topology,
                                    const std::optional<DisplayTargetSelection>& shared);
  // Forgets both sessions; the owner calls it whenever the calibrating flag is cleared.
  void reset();

 private:
  friend class HIDManagerTestAccess;

  // A per-touchscreen session: the touchscreen and its route when the session began.
  struct DeviceSession {
    Uuid id;
    DeviceConnectionToken controller;
    SourcePointerRoute route;
  };
  // The shared session: the displays, the shared selection and the touch rotation (degrees)
  // when the session began.
  struct SharedSession {
    Uuid id;
    DisplayTopology topology;
    DisplayTargetSelection selection;
    std::int64_t touchRotation = 0;
  };

  // The store step of a per-touchscreen save or clear (`corners` none) on the routing
  // coordinator, for the touchscreen's `route`.
  bool storeDeviceCalibration(DeviceConnectionToken controller, const SourcePointerRoute& route,
                              const DisplayTopology& topology, const Corners* corners);

  Host host_;
  std::shared_ptr<TouchSettings> settings_;
  std::optional<DeviceSession> device_;
  std::optional<SharedSession> shared_;
  Signal<CalibrationTouch> touches_;
};

}  // namespace orvelo
