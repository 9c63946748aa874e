// The coordinator's corner calibration sessions: beginning one (shared, or of one touchscreen),
// taking every frame while it runs, and saving or clearing what the overlay captured. A shared
// calibration keeps its four corners in the touch settings; a per-touchscreen one keeps a
// DeviceTouchCalibration with the touchscreen's routing: in its session-only binding, or in its
// stored pairing through the mapping store's compare-and-swap.
//
// At most one session exists: a begin creates it only while isCalibrating is false and sets the
// flag right after; whatever clears the flag (an end, a successful save, the overlay closing,
// a disconnect, sleep, lost capture, a pointer-target refresh that no longer fits the session)
// clears both sessions through the flag's observer. Refusals are silent: none, false or nothing,
// never a log line; the overlay words its own quality texts.
//
// Main thread only. The store step runs synchronously inside withRouting. Calibration touches
// are delivered synchronously: subscribers run before receiveCalibrationFrame returns.

#include <algorithm>
#include <cmath>

#include "calibration/CalibrationQuality.h"
#include "coordinator/HIDManager.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"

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

bool calibrationCornersAreFinite(const std::vector<std::vector<double>>& corners) {
  return std::all_of(corners.begin(), corners.end(), [](const std::vector<double>& corner) {
    return std::all_of(corner.begin(), corner.end(), [](double value) { return std::isfinite(value); });
  });
}

}  // namespace

std::map<std::string, std::int64_t> HIDManager::CalibrationTouch::userInfo() const {
  std::map<std::string, std::int64_t> info{{"contacts", contacts}};
  if (rawX && rawY) {
    info.emplace("rawX", *rawX);
    info.emplace("rawY", *rawY);
  }
  return info;
}

// ---- Begin ----

std::optional<HIDManager::CalibrationBegin> HIDManager::beginSharedCalibration(const DisplayTopology& topology) {
  assertOnMainThread();
  if (!isConnected_.get()) return std::nullopt;
  if (isCalibrating_.get() || wizardActive_.get() || touchCapturePaused_.get()) return std::nullopt;
  if (hasModeTrialInProgress()) return std::nullopt;
  if (!isAccessibilityTrusted_.get() || inputPermissionRetry_.blocksCapture) return std::nullopt;
  if (connectionMode_.get() == ConnectionMode::diagnostics) return std::nullopt;
  if (hasActiveTouchSequence()) return std::nullopt;

  // None in per-touchscreen routing: a shared calibration needs the one shared display.
  const auto bounds = refreshPointerTarget(topology);
  if (!bounds || !calibrationRectIsUsable(*bounds)) return std::nullopt;
  // A display mirrored by identity onto another has no single output frame to calibrate.
  const auto selection = usableSharedSelection(topology);
  if (!selection) return std::nullopt;
  const auto appKitFrame = topology.targetAppKitFrame(*selection);
  if (!appKitFrame) return std::nullopt;

  resetPointerInteraction();
  const Uuid id = Uuid::random();
  sharedCalibration_ = SharedCalibrationSession{id, topology, *selection, settings_->touchRotation.get()};
  isCalibrating_.set(true);
  return CalibrationBegin{id, *appKitFrame, *bounds};
}

// Needs neither a connected flag nor Accessibility trust nor the input permission: the
// touchscreen's own route stands for all three.
std::optional<HIDManager::CalibrationBegin> HIDManager::beginDeviceCalibration(DeviceConnectionToken controller,
                                                                               const TouchscreenDisplayTarget& target,
                                                                               const DisplayTopology& topology) {
  assertOnMainThread();
  if (isCalibrating_.get() || wizardActive_.get() || touchCapturePaused_.get()) return std::nullopt;
  if (hasModeTrialInProgress()) return std::nullopt;
  if (connectionMode_.get() == ConnectionMode::diagnostics) return std::nullopt;
  if (hasActiveTouchSequence()) return std::nullopt;
  if (!sourceRoutingEnabled()) return std::nullopt;
  const auto route = sourceRoute(controller, topology);
  if (!route || route->target != target || !route->displayRotation || !calibrationRectIsUsable(route->bounds)) {
    return std::nullopt;
  }

  resetPointerInteraction();
  const Uuid id = Uuid::random();
  deviceCalibration_ = DeviceCalibrationSession{id, controller, *route};
  isCalibrating_.set(true);
  return CalibrationBegin{id, route->appKitFrame, route->bounds};
}

// ---- Queries and ends ----

bool HIDManager::sharedCalibrationAllowsSwappedAxes() const {
  return sharedCalibration_ && (sharedCalibration_->touchRotation == 90 || sharedCalibration_->touchRotation == 270);
}

bool HIDManager::hasActiveDeviceCalibration(DeviceConnectionToken controller, const DisplayTopology& topology) const {
  const auto route = sourceRoute(controller, topology);
  return route && route->calibration.has_value();
}

void HIDManager::endSharedCalibration(const Uuid& id) {
  if (!sharedCalibration_ || sharedCalibration_->id != id) return;
  if (isCalibrating_.get()) isCalibrating_.set(false);
}

void HIDManager::endDeviceCalibration(const Uuid& id) {
  if (!deviceCalibration_ || deviceCalibration_->id != id) return;
  if (isCalibrating_.get()) isCalibrating_.set(false);
}

// ---- Save ----

bool HIDManager::saveSharedCalibration(const Uuid& id, const std::vector<std::vector<double>>& corners) {
  return saveSharedCalibration(id, corners, currentTopology());
}

bool HIDManager::saveSharedCalibration(const Uuid& id, const std::vector<std::vector<double>>& corners,
                                       const DisplayTopology& topology) {
  assertOnMainThread();
  if (!sharedCalibration_ || sharedCalibration_->id != id) return false;
  // The refresh ends the session when the displays, the shared choice or the touch rotation it
  // was begun with no longer hold.
  (void)refreshPointerTarget(topology);
  if (!sharedCalibration_ || sharedCalibration_->id != id) return false;
  // From here a refusal keeps the session, so the overlay can capture again.
  if (hasActiveTouchSequence()) return false;
  if (!calibrationCornersAreFinite(corners)) return false;
  const auto quality = CalibrationQuality::checkStoredCorners(corners, kCalibrationLogicalMax, kCalibrationLogicalMax,
                                                              sharedCalibrationAllowsSwappedAxes());
  if (!quality.isValid || !CalibrationQuality::hasInvertibleCorners(corners)) return false;

  // All four keys in one write: a crash never leaves a mix of old and new corners stored.
  (void)settings_->saveCalibration(corners);
  endSharedCalibration(id);
  return true;
}

bool HIDManager::saveDeviceCalibration(const Uuid& id, const std::vector<std::vector<double>>& corners) {
  return saveDeviceCalibration(id, corners, currentTopology());
}

bool HIDManager::saveDeviceCalibration(const Uuid& id, const std::vector<std::vector<double>>& corners,
                                       const DisplayTopology& topology) {
  assertOnMainThread();
  if (!isCalibrating_.get() || !deviceCalibration_ || deviceCalibration_->id != id) return false;
  if (hasActiveTouchSequence()) return false;
  const DeviceCalibrationSession session = *deviceCalibration_;
  // Corners captured for another display (or rotation, or binding) are of no use: the session ends.
  const auto route = sourceRoute(session.controller, topology);
  if (!route || *route != session.route) {
    endDeviceCalibration(id);
    return false;
  }
  if (!storeDeviceCalibration(session.controller, session.route, topology, &corners)) return false;
  endDeviceCalibration(id);
  (void)refreshPointerTarget(topology);
  publishIdentifyState();
  return true;
}

// ---- Clear ----

bool HIDManager::clearSharedCalibration() {
  assertOnMainThread();
  if (isCalibrating_.get() || wizardActive_.get() || hasActiveTouchSequence()) return false;
  settings_->clearCalibration();
  return true;
}

bool HIDManager::clearDeviceCalibration(DeviceConnectionToken controller) {
  assertOnMainThread();
  if (isCalibrating_.get() || wizardActive_.get() || hasActiveTouchSequence()) return false;
  const DisplayTopology topology = currentTopology();
  const auto route = sourceRoute(controller, topology);
  if (!route) return false;
  if (!storeDeviceCalibration(controller, *route, topology, nullptr)) return false;
  (void)refreshPointerTarget(topology);
  publishIdentifyState();
  return true;
}

// A durable save or clear rewrites the whole stored pairing: a manual pairing confirmed now, with
// the route's touch rotation. A store error (the revision moved, the file was refused) changes
// nothing.
bool HIDManager::storeDeviceCalibration(DeviceConnectionToken controller, const SourcePointerRoute& route,
                                        const DisplayTopology& topology,
                                        const std::vector<std::vector<double>>* corners) {
  return withRouting([&](MonitorRoutingCoordinator& routing) {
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

void HIDManager::receiveCalibrationFrame(const TouchFrame& points, HIDDeviceKey deviceKey,
                                         std::optional<DeviceConnectionToken> token) {
  if (!isCalibrating_.get()) return;
  const auto count = static_cast<std::int64_t>(points.size());
  if (deviceCalibration_) {
    contactTracker_.observe(deviceKey, count);
    updateHasActiveTouchContacts();
    // Another touchscreen's fingers count as down, but never reach the overlay.
    if (!token || *token != deviceCalibration_->controller) return;
  } else if (sharedCalibration_) {
    contactTracker_.observe(deviceKey, count);
    updateHasActiveTouchContacts();
  } else {
    // The user interface raised the flag without a session: nothing counts as down.
    if (lastGestureSource_) resetPointerInteraction();
    contactTracker_.forceIdle();
    updateHasActiveTouchContacts();
  }

  const bool single = points.size() == 1;
  calibrationTouches_.emit(CalibrationTouch{
      .contacts = count,
      .rawX = single ? std::optional(points.front().x) : std::nullopt,
      .rawY = single ? std::optional(points.front().y) : std::nullopt,
  });
}

}  // namespace orvelo
