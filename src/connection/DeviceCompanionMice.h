#pragma once
// The companion absolute-mouse endpoints of WCH touch controllers. Beside its digitizer the
// controller exposes a mouse interface whose report 7 carries one contact, and in single-pointer
// mode that is the only input it sends. A second manager finds these endpoints; each is paired
// with the captured WCH touchscreen on the same USB device, seized, and its reports are admitted
// against that touchscreen's input epoch, decoded, arbitrated with the digitizer by the
// touchscreen's source policy and delivered as that touchscreen's frames.
//
// Owned by the device layer (one for the layer's life); it keeps the companion manager and the
// endpoint table and reaches the connections through its owner. Endpoint callbacks hold the layer
// weakly and find their endpoint by key, so a report that arrives for an endpoint already gone is
// ignored. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "connection/WCHMouseEndpoint.h"
#include "ports/HidSystem.h"

namespace orvelo {

class DeviceConnection;
class DeviceConnectionTestAccess;

class DeviceCompanionMice final {
 public:
  // `layer` owns the companions and outlives them.
  explicit DeviceCompanionMice(DeviceConnection& layer) : layer_(layer) {}
  DeviceCompanionMice(const DeviceCompanionMice&) = delete;
  DeviceCompanionMice& operator=(const DeviceCompanionMice&) = delete;

  // Creates, matches and opens the companion manager.
  void setUp();
  // Pairs every endpoint with the captured touchscreen it belongs to, and unpairs the ones whose
  // touchscreen changed; with `retryDeniedOnly` only endpoints the permission refused are opened.
  void pair(bool retryDeniedOnly);
  // Unpairs and closes one endpoint; with `notify` a contact it holds down is lifted first.
  void close(const std::shared_ptr<WCHMouseEndpoint>& endpoint, bool notify);
  // Closes the endpoints paired with the touchscreen `key`, lifting their contacts.
  void closeTargeting(HIDDeviceKey key);
  // Teardown of the layer: closes every endpoint without telling anybody.
  void closeForTeardown();
  // Reopens the companion manager when the permission had refused it.
  void reopenManagerIfRefused();

  const std::map<HIDDeviceKey, std::shared_ptr<WCHMouseEndpoint>>& endpoints() const { return endpoints_; }
  const std::shared_ptr<HidManager>& manager() const { return manager_; }
  std::optional<std::int32_t> managerOpenStatus() const { return managerOpenStatus_; }

 private:
  friend class DeviceConnectionTestAccess;

  // The companion manager's matching and removal callbacks.
  void matched(const std::shared_ptr<HidDevice>& device);
  void removed(const std::shared_ptr<HidDevice>& device);
  // The input report callback of a paired endpoint.
  void onReport(HIDDeviceKey endpointKey, const HidInputReport& report);

  DeviceConnection& layer_;
  std::shared_ptr<HidManager> manager_;
  std::optional<std::int32_t> managerOpenStatus_;
  std::map<HIDDeviceKey, std::shared_ptr<WCHMouseEndpoint>> endpoints_;
};

}  // namespace orvelo
