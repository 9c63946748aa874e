// A shared calibration keeps its four corners in the touch settings; a per-touchscreen one keeps
// a DeviceTouchCalibration with the touchscreen's routing: in its session-only binding, or in its
// stored pairing through the mapping store's compare-and-swap.
//
// What clears the calibrating flag (an end, a successful save, the overlay closing, a disconnect,
// sleep, lost capture, a pointer-target refresh that no longer fits the session) clears both
// sessions through the owner's observer of the flag.

#include "coordinator/CalibrationSessions.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "calibration/CalibrationMath.h"
#include "calibration/CalibrationQuality.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

// The logical range the overlay's corners are captured in: raw coordinates, both axes.
constexpr std::int64_t kCalibrationLogicalMax = 32767;

// A target rectangle needs room for the corner inset on both sides, each way.
bool calibrationRectIsUsable(const Rect& rect) {
  constexpr double minimumSpan = 2 * CalibrationMath::cornerMargin;
  return std::isfinite(rect.width()) && std::isfinite(rect.height()) && rect.width() > minimumSpan &&
         rect.height() > minimumSpan;
}

bool calibrationCornersAreFinite(const CalibrationSessions::Corners& corners) {
  return std::all_of(corners.begin(), corners.end(), [](const std::vector<double>& corner) {
    return std::all_of(corner.begin(), corner.end(), [](double value) { return std::isfinite(value); });
  });
}

}  // namespace

std::map<std::string, std::int64_t> CalibrationTouch::userInfo() const {
  std::map<std::string, std::int64_t> info{{"contacts", contacts}};
  if (rawX && rawY) {
    info.emplace("rawX", *rawX);
    info.emplace("rawY", *rawY);
  }
  return info;
}

CalibrationSessions::CalibrationSessions(Host host, std::shared_ptr<TouchSettings> settings)
    : host_(std::move(host)), settings_(std::move(settings)) {}

// ---- Begin ----

std::optional<CalibrationBegin> CalibrationSessions::beginShared(const DisplayTopology& topology) {
  host_.assertOnMainThread();
  if (!host_.touchscreenConnected()) return std::nullopt;
  if (host_.calibrating() || host_.setupCheckRunning() || host_.capturePaused()) return std::nullopt;
  if (host_.modeTrialInProgress()) return std::nullopt;
  if (!host_.trustedInputAllowed()) return std::nullopt;
  if (host_.inDiagnosticsMode()) return std::nullopt;
  if (host_.touchSequenceActive()) return std::nullopt;

  // None in per-touchscreen routing: a shared calibration needs the one shared display.
  const auto bounds = host_.refreshPointerTarget(topology);
  if (!bounds || !calibrationRectIsUsable(*bounds)) return std::nullopt;
  // A display mirrored by identity onto another has no single output frame to calibrate.
  const auto selection = host_.usableSharedSelection(topology);
  if (!selection) return std::nullopt;
  const auto appKitFrame = topology.targetAppKitFrame(*selection);
  if (!appKitFrame) return std::nullopt;

  host_.resetPointerInteraction();
  const Uuid id = Uuid::random();
  shared_ = SharedSession{id, topology, *selection, settings_->touchRotation.get()};
  host_.setCalibrating(true);
  return CalibrationBegin{id, *appKitFrame, *bounds};
}

std::optional<CalibrationBegin> CalibrationSessions::beginDevice(DeviceConnectionToken controller,
                                                                 const TouchscreenDisplayTarget& target,
                                                                 const DisplayTopology& topology) {
  host_.assertOnMainThread();
  if (host_.calibrating() || host_.setupCheckRunning() || host_.capturePaused()) return std::nullopt;
  if (host_.modeTrialInProgress()) return std::nullopt;
  if (host_.inDiagnosticsMode()) return std::nullopt;
  if (host_.touchSequenceActive()) return std::nullopt;
  if (!host_.sourceRoutingEnabled()) return std::nullopt;
  const auto route = host_.sourceRoute(controller, topology);
  if (!route || route->target != target || !route->displayRotation || !calibrationRectIsUsable(route->bounds)) {
    return std::nullopt;
  }

  host_.resetPointerInteraction();
  const Uuid id = Uuid::random();
  device_ = DeviceSession{id, controller, *route};
  host_.setCalibrating(true);
  return CalibrationBegin{id, route->appKitFrame, route->bounds};
}

// ---- Queries and ends ----

bool CalibrationSessions::sharedAllowsSwappedAxes() const {
  return shared_ && (shared_->touchRotation == 90 || shared_->touchRotation == 270);
}

bool CalibrationSessions::hasActiveDeviceCalibration(DeviceConnectionToken controller,
                                                     const DisplayTopology& topology) const {
  const auto route = host_.sourceRoute(controller, topology);
  return route && route->calibration.has_value();
}

void CalibrationSessions::endShared(const Uuid& id) {
  if (!shared_ || shared_->id != id) return;
  if (host_.calibrating()) host_.setCalibrating(false);
}

void CalibrationSessions::endDevice(const Uuid& id) {
  if (!device_ || device_->id != id) return;
  if (host_.calibrating()) host_.setCalibrating(false);
}

bool CalibrationSessions::endDeviceSessionOf(std::optional<DeviceConnectionToken> controller) {
  if (!device_ || !controller || device_->controller != *controller) return false;
  endDevice(device_->id);
  return true;
}

void CalibrationSessions::endSharedSession() {
  if (shared_) endShared(shared_->id);
}

void CalibrationSessions::endDeviceSessionUnlessRouteHolds(const DisplayTopology& topology) {
  if (!device_) return;
  const auto route = host_.sourceRoute(device_->controller, topology);
  if (!route || *route != device_->route) endDevice(device_->id);
}

void CalibrationSessions::endSharedSessionUnlessItFits(bool hasFrame, const DisplayTopology& topology,
                                                       const std::optional<DisplayTargetSelection>& shared) {
  if (!shared_) return;
  const bool fits = hasFrame && shared_->topology == topology && shared && shared_->selection == *shared &&
                    shared_->touchRotation == settings_->touchRotation.get();
  if (!fits) endShared(shared_->id);
}

void CalibrationSessions::reset() {
  device_.reset();
  shared_.reset();
}

// ---- Save ----

bool CalibrationSessions::saveShared(const Uuid& id, const Corners& corners) {
  return saveShared(id, corners, host_.currentTopology());
}

bool CalibrationSessions::saveShared(const Uuid& id, const Corners& corners, const DisplayTopology& topology) {
  host_.assertOnMainThread();
  if (!shared_ || shared_->id != id) return false;
  // The refresh ends the session when the displays, the shared choice or the touch rotation it
  // was begun with no longer hold.
  (void)host_.refreshPointerTarget(topology);
  if (!shared_ || shared_->id != id) return false;
  // From here a refusal keeps the session, so the overlay can capture again.
  if (host_.touchSequenceActive()) return false;
  if (!calibrationCornersAreFinite(corners)) return false;
  const auto quality = CalibrationQuality::checkStoredCorners(corners, kCalibrationLogicalMax, kCalibrationLogicalMax,
                                                              sharedAllowsSwappedAxes());
  if (!quality.isValid || !CalibrationQuality::hasInvertibleCorners(corners)) return false;

  // All four keys in one write: a crash never leaves a mix of old and new corners stored.
  (void)settings_->saveCalibration(corners);
  endShared(id);
  return true;
}

bool CalibrationSessions::saveDevice(const Uuid& id, const Corners& corners) {
  return saveDevice(id, corners, host_.currentTopology());
}

bool CalibrationSessions::saveDevice(const Uuid& id, const Corners& corners, const DisplayTopology& topology) {
  host_.assertOnMainThread();
  if (!host_.calibrating() || !device_ || device_->id != id) return false;
  if (host_.touchSequenceActive()) return false;
  const DeviceSession session = *device_;
  // Corners captured for another display (or rotation, or binding) are of no use: the session ends.
  const auto route = host_.sourceRoute(session.controller, topology);
  if (!route || *route != session.route) {
    endDevice(id);
    return false;
  }
  if (!storeDeviceCalibration(session.controller, session.route, topology, &corners)) return false;
  endDevice(id);
  (void)host_.refreshPointerTarget(topology);
  host_.publishIdentifyState();
  return true;
}

// ---- Clear ----

bool CalibrationSessions::clearShared() {
  host_.assertOnMainThread();
  if (host_.calibrating() || host_.setupCheckRunning() || host_.touchSequenceActive()) return false;
  settings_->clearCalibration();
  return true;
}

bool CalibrationSessions::clearDevice(DeviceConnectionToken controller) {
  host_.assertOnMainThread();
  if (host_.calibrating() || host_.setupCheckRunning() || host_.touchSequenceActive()) return false;
  const DisplayTopology topology = host_.currentTopology();
  const auto route = host_.sourceRoute(controller, topology);
  if (!route) return false;
  if (!storeDeviceCalibration(controller, *route, topology, nullptr)) return false;
  (void)host_.refreshPointerTarget(topology);
  host_.publishIdentifyState();
  return true;
}

// A durable save or clear rewrites the whole stored pairing: a manual pairing confirmed now, with
// the route's touch rotation. A store error (the revision moved, the file was refused) changes
// nothing.
bool CalibrationSessions::storeDeviceCalibration(DeviceConnectionToken controller, const SourcePointerRoute& route,
                                                 const DisplayTopology& topology, const Corners* corners) {
  return host_.withRouting([&](MonitorRoutingCoordinator& routing) {
    if (!routing.usesSourceBindings()) return false;
    const auto output = routing.sourceOutput(controller, topology);
    if (!output || output->target != route.target || output->rotation != route.rotation) return false;

    std::optional<DeviceTouchCalibration> record;
    if (corners) {
      // The routing coordinator resolved the output's display in this same topology.
      const auto index = topology.resolvedIndex(output->selection.compatibilityIndex);
      if (!index) return false;
      const DisplayInfo& display = topology.displays()[static_cast<std::size_t>(*index)];
      record = DeviceTouchCalibration::fromCorners(*corners, display.rotationDegrees, display.appKitFrame.size);
      if (!record) return false;
    }

    // A session-only binding takes the record and lasts as long as it; nothing goes to disk.
    if (routing.setSessionBindingCalibration(controller, record)) return true;

    const auto* stable = route.target.asStable();
    if (!stable) return false;
    const auto source = routing.durableSource(controller);
    if (!source) return false;
    const auto current = routing.store().read(source->instanceKey);
    if (!current) return false;
    const StoredMonitorMapping mapping{
        .instanceKey = source->instanceKey,
        .model = source->model,
        .displayIdentity = stable->identity,
        .provenance = SelectionProvenance::manual,
        .lastConfirmed = routing.now(),
        .touchRotation = route.rotation,
        .touchCalibration = record,
    };
    return routing.store().conditionalReplace(source->instanceKey, current->revision, mapping).has_value();
  });
}

// ---- Frames ----

void CalibrationSessions::receiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey,
                                       std::optional<DeviceConnectionToken> token) {
  if (!host_.calibrating()) return;
  const auto count = static_cast<std::int64_t>(points.size());
  if (device_) {
    host_.countContacts(deviceKey, count);
    // Another touchscreen's fingers count as down, but never reach the overlay.
    if (!token || *token != device_->controller) return;
  } else if (shared_) {
    host_.countContacts(deviceKey, count);
  } else {
    // The user interface raised the flag without a session: nothing counts as down.
    host_.dropAllContacts();
  }

  const bool single = points.size() == 1;
  touches_.emit(CalibrationTouch{
      .contacts = count,
      .rawX = single ? std::optional(points.front().x) : std::nullopt,
      .rawY = single ? std::optional(points.front().y) : std::nullopt,
  });
}

}  // namespace orvelo
