#pragma once
// Other input sources of a captured touchscreen: descriptor routes and hybrid input. What the layer
// does with each outcome of the connection's descriptor route, the deferred checks that let
// descriptor reports replace the element path, the end of the per-report comparison window, the
// selection of a sole single-slot hybrid report after a verified touch and release, its failure,
// and the reset that every switch of input source goes through.
//
// Owned by the device layer (one for the layer's life); the routes live on the connections'
// observations and it reaches them through its owner. Deferred checks hold the layer and the route
// or observation weakly and carry the generations they were armed for: a reset, a replaced route
// or a closed connection turns them into no-ops. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "connection/SetupCheckDeviceValues.h"
#include "decoding/DescriptorConflict.h"
#include "decoding/TouchPoint.h"
#include "foundation/Uuid.h"
#include "ports/HidDevice.h"

namespace orvelo {

class DescriptorInputRoute;
class DeviceConnection;
class DeviceConnectionTestAccess;
class DiscoveredTouchscreen;
class HybridTouchObservation;
class InputStreamObservation;
struct ConnectedDevice;

class DeviceInputRoutes final {
 public:
  // `layer` owns the routes and outlives them.
  explicit DeviceInputRoutes(DeviceConnection& layer) : layer_(layer) {}
  DeviceInputRoutes(const DeviceInputRoutes&) = delete;
  DeviceInputRoutes& operator=(const DeviceInputRoutes&) = delete;

  // Switches a connection's input source: reports stamped at or before `after` (host ticks) no
  // longer count. The largest value stays as it is, so everything before it stays stale.
  void resetDescriptorRouteInput(const ConnectedDevice& connection, HIDDeviceKey key, std::uint64_t after,
                                 bool confirmedAllUp);
  // One report of the route's report ID; `points` is none when it failed or did not decode.
  void observeDescriptorInput(const std::shared_ptr<DescriptorInputRoute>& route, std::optional<TouchFrame> points,
                              std::uint64_t timestamp, HIDDeviceKey key, const ConnectedDevice& connection);
  // After a report of a route whose scans split over several reports: while a scan is open, or
  // contacts of a cut-short scan are kept, the scan wait publishes what stands once no report came
  // for ContactScanAssembly::kScanWaitMs, so a lost continuation never holds a finger down.
  void armScanWait(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key, std::uint64_t timestamp);
  // The comparison window's deadline passed.
  void completeDescriptorComparison(const ConnectedDevice& connection, HIDDeviceKey key);
  // Arms one deferred selection check: the silent-only one 0.05 s ahead, the other 8 s ahead.
  void scheduleAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                            const ConnectedDevice& connection, bool silentOnly);
  // The compared route the descriptor comparison singles out, when everything allows installing
  // it now; null otherwise. `guided` must be true exactly for the setup wizard's target.
  std::shared_ptr<DescriptorInputRoute> selectCompletedDescriptorComparison(const InputStreamObservation& input,
                                                                            HIDDeviceKey deviceKey, bool guided,
                                                                            bool allowsUnboundPreview);
  // Closes the comparison on `route`'s report and makes it the connection's input.
  void installDescriptorComparison(const std::shared_ptr<DescriptorInputRoute>& route,
                                   const ConnectedDevice& connection, HIDDeviceKey key);

  // Hybrid input (DeviceInputRoutesHybrid.cpp).
  // A release of the sole single-slot hybrid report, proven by touch and usable to select it now
  // (the setup check also reads it to accept or keep its input check).
  std::optional<VerifiedHybridRelease> verifiedHybridRelease(HIDDeviceKey key) const;
  // The release (host ticks) that proves `hybrid`, a report observed on `input`: its verified
  // multi-contact release, else, while the element path has seen no contact at all, its verified
  // single-contact release.
  static std::optional<std::uint64_t> provenHybridRelease(const InputStreamObservation& input,
                                                          const HybridTouchObservation& hybrid);
  // Selects the hybrid report from its last verified release, unless one is active already
  // (capture acquired, output route changed, setup wizard finished).
  void scheduleVerifiedHybridInput(const ConnectedDevice& connection, HIDDeviceKey key);
  // The observed hybrid report `reportID` completed a release at `after` (host ticks).
  void scheduleHybridInputSelection(const ConnectedDevice& connection, HIDDeviceKey key, std::uint32_t reportID,
                                    std::uint64_t after);
  // Makes the observed hybrid report `reportID` the connection's input from its release at `after`
  // (host ticks), with the evidence it holds now. True when that evidence proved independent touch.
  bool switchToHybridInput(const std::shared_ptr<InputStreamObservation>& input, const ConnectedDevice& connection,
                           HIDDeviceKey key, std::uint32_t reportID, std::uint64_t after);
  // The active hybrid input broke: output stops and the capture ends, once per attachment.
  void failHybridInput(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key,
                       const std::shared_ptr<InputStreamObservation>& input, std::uint8_t reportID,
                       DescriptorConflict reason);

 private:
  friend class DeviceConnectionTestAccess;

  // The deferred steps behind the schedulers above; each first checks that what it was armed for
  // (route, observation, epoch) is still current.
  void runAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                       bool silentOnly, const Uuid& observationGeneration, const Uuid& epoch);
  void expireDescriptorRecovery(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                const Uuid& epoch);
  void finishScanWait(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                      std::uint64_t decodedReports, std::uint64_t timestamp);
  void postHybridSelection(const std::shared_ptr<InputStreamObservation>& input, HIDDeviceKey key,
                           std::uint32_t reportID, std::uint64_t after);
  void runHybridSelection(const std::shared_ptr<InputStreamObservation>& input, HIDDeviceKey key, const Uuid& epoch,
                          std::uint32_t reportID, std::uint64_t after);

  DeviceConnection& layer_;
};

}  // namespace orvelo
