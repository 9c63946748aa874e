#pragma once
// Connecting a touchscreen that was just opened exclusively: its name and element parser, the
// descriptor facts and capability verdict, the Device Mode plans, the input observation with its
// epoch and shadow comparisons, the descriptor and hybrid input routes, the connection record,
// the diagnostic record and the activation state; then input delivery starts and the delegate
// hears of it.
//
// Owned by the device layer (one for the layer's life); it keeps nothing between connections and
// builds into the layer's tables. Everything runs on the main thread and nothing waits.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ports/HidDevice.h"

namespace orvelo {

class DeviceConnection;
class DeviceConnectionTestAccess;
class HIDReportParser;
class HybridTouchObservation;
struct DiagnosticSnapshot;

class DeviceConnecting final {
 public:
  // `layer` owns the connecting steps and outlives them.
  explicit DeviceConnecting(DeviceConnection& layer) : layer_(layer) {}
  DeviceConnecting(const DeviceConnecting&) = delete;
  DeviceConnecting& operator=(const DeviceConnecting&) = delete;

  // Builds everything a just-seized touchscreen's input needs, starts delivery and tells the
  // delegate. Called right after a successful exclusive open.
  void connect(const std::shared_ptr<HidDevice>& device, HIDDeviceKey key, bool requireFreshInput, bool requireLift,
               const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor,
               std::optional<HybridTouchObservation> passiveHybrid, bool passiveSwipe);

 private:
  // The steps of connect, in the order it runs them (DeviceConnecting.cpp).
  struct Connecting;
  void connectIdentity(Connecting& c);
  void bindParserCallbacks(const std::shared_ptr<HIDReportParser>& parser, HIDDeviceKey key);
  void connectFacts(Connecting& c);
  void connectObservation(Connecting& c);
  void connectShadowComparisons(Connecting& c);
  void restorePreferredFraming(Connecting& c);
  void connectDescriptorRoute(Connecting& c);
  void connectRecord(Connecting& c);
  DiagnosticSnapshot connectSnapshot(Connecting& c);
  void connectHybridReports(Connecting& c, DiagnosticSnapshot& snapshot);
  void connectAnnounce(Connecting& c);

  DeviceConnection& layer_;
};

}  // namespace orvelo
