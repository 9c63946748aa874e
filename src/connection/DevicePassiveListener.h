#pragma once
// The passive listener: a touchscreen that is not captured is opened shared and listened to until
// one real contact (press, then lift of everything pressed) proves that a finger touched this
// very attachment; then it is handed to exclusive capture. The same listener serves a capture
// selection among several released touchscreens and the timed re-reads of an interrupted Device
// Mode write.
//
// Owned by the device layer (one for the layer's life); its per-attachment state lives on the
// attachment record (the listening session `passiveSince`, pressed tips, the descriptor input) and
// it reaches the rest through its owner. Posted steps hold the layer and the record weakly and
// re-check the listening session, the selection generation and the progress before they act.
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Uuid.h"
#include "ports/HidDevice.h"

namespace orvelo {

class DeviceConnection;
class DeviceConnectionTestAccess;
class DiscoveredTouchscreen;

class DevicePassiveListener final {
 public:
  // `layer` owns the listener and outlives it.
  explicit DevicePassiveListener(DeviceConnection& layer) : layer_(layer) {}
  DevicePassiveListener(const DevicePassiveListener&) = delete;
  DevicePassiveListener& operator=(const DevicePassiveListener&) = delete;

  // Opens the attachment shared and listens (DevicePassiveListener.cpp); nothing while capture is
  // not allowed, the attachment is captured, listened to already or a keyboard.
  void start(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, bool forCaptureSelection);
  void stop(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);
  // The next timed re-read of an interrupted Device Mode write while listening, if one is due.
  void retryModeReadback(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, HIDDeviceKey key);
  // A verified restore of the attachment's mode lets its discovery start over; true when it did.
  bool resumeDiscoveryAfterVerifiedMode(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen);

 private:
  friend class DeviceConnectionTestAccess;

  // The two evidence paths (DevicePassiveListenerInput.cpp), run in the device's callbacks.
  void observeTouch(HIDDeviceKey key, const HidInputValue& value);
  void observeDescriptorReport(HIDDeviceKey sender, const HidInputReport& report);
  // A completed contact: the hand-over to capture runs on a later turn.
  void completeTouch(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, std::uint64_t since,
                     const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor);
  void handOverTouch(const std::shared_ptr<DiscoveredTouchscreen>& touchscreen, std::uint64_t since,
                     const Uuid& selectionGeneration,
                     const std::optional<std::vector<std::uint8_t>>& verifiedDescriptor);

  DeviceConnection& layer_;
};

}  // namespace orvelo
