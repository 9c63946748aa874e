#pragma once
// The input callbacks of captured touchscreens: registering them on the device, the ingress trace,
// the element path (one call per changed element value, with the setup wizard's mouse-mode button
// watch) and the report path (one call per timestamped raw input report, routed by kind to the
// single-slot hybrid assembler, the raw touch sample, the descriptor alternative check, the
// descriptor route, the per-report descriptor comparisons or the WCH raw decoder).
//
// Owned by the device layer (one for the layer's life); it keeps the ingress trace's counts and
// reaches the connections through its owner. The callbacks hold the layer weakly and look the
// connection up by key. Main thread only: the device delivers on the main queue.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Uuid.h"
#include "ports/HidDevice.h"

namespace orvelo {

class DescriptorInputRoute;
class DeviceConnection;
class DeviceConnectionTestAccess;
class DiscoveredTouchscreen;
class InputStreamObservation;
struct ConnectedDevice;

class DeviceCapturedInput final {
 public:
  // `layer` owns the input callbacks and outlives them; `traceIngress` turns the ingress trace on.
  DeviceCapturedInput(DeviceConnection& layer, bool traceIngress) : layer_(layer), traceInputIngress_(traceIngress) {}
  DeviceCapturedInput(const DeviceCapturedInput&) = delete;
  DeviceCapturedInput& operator=(const DeviceCapturedInput&) = delete;

  // Registers both input callbacks on the connection's device and schedules it.
  void start(const ConnectedDevice& connection);

  // The element path borrows the layer and the connection's parser and observation instead of
  // holding them for every value. A delegate call made from inside an element value that released
  // one hands it here, and it lives until that value is handled; outside an element value it is
  // dropped at once.
  void keepWhileHandlingValue(std::shared_ptr<const void> released);

 private:
  friend class DeviceConnectionTestAccess;

  // One element value of a captured touchscreen (DeviceCapturedInput.cpp).
  void onInputValue(HIDDeviceKey deviceKey, const HidInputValue& value);
  // The connection an element value is for, once the value passed the capture switch, the input
  // epoch and the connection's input kind, and was counted; null when it goes no further.
  ConnectedDevice* elementValueConnection(HIDDeviceKey deviceKey, const HidInputValue& value, bool isTipSwitch);
  // Keeps the layer and the connection's observation and parser until the element value in
  // handling is done, before a delegate call that may release them.
  void holdConnection(HIDDeviceKey deviceKey);
  // One timestamped input report (DeviceCapturedInputReports.cpp). `report` is what the buffer
  // holds (at most its capacity); `length` is the report's true length, which may be larger.
  void onInputReport(HIDDeviceKey deviceKey, std::int32_t result, std::uint32_t reportID,
                     std::span<const std::uint8_t> report, std::int64_t length, std::uint64_t timestamp);
  // How one arrival would be admitted, for the ingress trace; changes nothing.
  std::string ingressDisposition(HIDDeviceKey deviceKey, std::uint64_t timestamp) const;
  // One trace line per kind and disposition, at most kIngressTraceLinesPerKey each.
  void traceIngress(std::string_view kind, std::string_view disposition);
  static constexpr std::int64_t kIngressTraceLinesPerKey = 24;

  // Parts of the report path. The hybrid step answers false when the report was the live hybrid
  // input and nothing else may see it.
  bool handleHybridReport(const std::shared_ptr<InputStreamObservation>& observation, std::int64_t capacity,
                          HIDDeviceKey deviceKey, const std::shared_ptr<DiscoveredTouchscreen>& record, bool succeeded,
                          std::uint32_t reportID, std::span<const std::uint8_t> report, std::int64_t length,
                          std::uint64_t timestamp);
  // A partial frame of the live hybrid input starts the check that it goes on in time.
  void watchHybridContinuation(const std::shared_ptr<InputStreamObservation>& observation, HIDDeviceKey deviceKey,
                               const DiscoveredTouchscreen& record, std::uint32_t reportID, std::uint8_t decoderID);
  // True when a raw touch sample took (or discarded itself over) the report.
  bool recordRawSampleReport(HIDDeviceKey deviceKey, const Uuid& generation, bool succeeded, std::uint32_t reportID,
                             std::span<const std::uint8_t> report, std::int64_t length, std::int64_t capacity,
                             std::uint64_t timestamp);
  // A report of one of the descriptor route's idle alternatives: one that carries touch ends the capture.
  void checkDescriptorAlternative(const std::shared_ptr<InputStreamObservation>& observation,
                                  const std::shared_ptr<DescriptorInputRoute>& route,
                                  const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey deviceKey,
                                  bool succeeded, std::uint32_t reportID, std::span<const std::uint8_t> report,
                                  std::int64_t length, std::int64_t capacity, std::uint64_t timestamp);
  void observeWCHReport(const std::shared_ptr<InputStreamObservation>& observation, HIDDeviceKey deviceKey,
                        std::uint32_t reportID, std::span<const std::uint8_t> report, std::int64_t length,
                        std::int64_t capacity);
  void observeDescriptorComparison(const std::shared_ptr<InputStreamObservation>& observation, std::int64_t capacity,
                                   HIDDeviceKey deviceKey, bool succeeded, std::uint32_t reportID,
                                   std::span<const std::uint8_t> report, std::int64_t length, std::uint64_t timestamp);

  DeviceConnection& layer_;
  bool traceInputIngress_ = false;
  // Element values being handled (more than one when a delegate call delivers another), and what
  // was released meanwhile.
  int handlingValues_ = 0;
  std::vector<std::shared_ptr<const void>> releasedWhileHandling_;
  std::map<std::string, std::int64_t> ingressSamples_;
};

}  // namespace orvelo
