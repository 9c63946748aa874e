#pragma once
// The one channel through which the device layer tells the rest of the system what happens to
// its touchscreens, and asks the few questions it cannot answer itself. The coordinator
// implements it; the device layer holds it weakly (a std::weak_ptr), so a delegate that is gone
// is skipped and the defaulted answers stand: unpublished motion not accounted for (false), an
// input-source switch allowed (true), no display confirmed or waited for (none).
//
// The first five are required; the others have default bodies, so a delegate may implement
// only those five. Every call is made synchronously on the main thread in the middle of the
// device layer's own work, and a delegate may call back into the layer (change capture, read
// state): the layer walks copies of its tables and keeps the records it works on alive across
// each call.

#include <optional>
#include <string>

#include "activation/ConnectionMode.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/DeviceInfo.h"
#include "decoding/TouchPoint.h"
#include "ports/HidDevice.h"
#include "routing/DisplayIdentity.h"
#include "routing/InstanceKey.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

class DeviceConnection;

class DeviceConnectionDelegate {
 public:
  virtual ~DeviceConnectionDelegate() = default;

  // 1. A touchscreen was captured and connected, after input delivery started. Not sent when the
  // token counter is exhausted (3 instead).
  virtual void deviceConnectionDidConnect(DeviceConnection& connection, const DeviceInfo& info,
                                          DeviceConnectionToken token,
                                          const std::optional<TouchscreenFingerprint>& fingerprint) = 0;
  // 2. A connection ended, after its device was closed; `info` carries only the name.
  virtual void deviceConnectionDidDisconnect(DeviceConnection& connection, const DeviceInfo& info,
                                             HIDDeviceKey deviceKey, std::optional<DeviceConnectionToken> token) = 0;
  // 3. A touchscreen was connected without a routing token: the counter is spent.
  virtual void deviceConnectionDidExhaustTokens(DeviceConnection& connection) = 0;
  // 4. One delivered touch frame: the road of every touch into the pointer pipeline.
  virtual void deviceConnectionDidReceivePoints(DeviceConnection& connection, const TouchFrame& points,
                                                HIDDeviceKey deviceKey) = 0;
  // 5. The aggregate connection mode of all connections changed.
  virtual void deviceConnectionModeDidChange(DeviceConnection& connection, ConnectionMode mode) = 0;

  // 6. The decoder feeding a connection's frames changed, or its input path was reset.
  virtual void deviceConnectionDidSwitchInputSource(DeviceConnection&, HIDDeviceKey) {}
  // 7. The element parser saw an early contact sequence it could not complete.
  virtual void deviceConnectionDidObserveIncompleteSequence(DeviceConnection&, HIDDeviceKey) {}
  // 8. A pressed contact moved without a published frame; true when the delegate accounted for it.
  virtual bool deviceConnectionDidObserveUnpublishedMotion(DeviceConnection&, const TouchPoint& /*from*/,
                                                           const TouchPoint& /*to*/, HIDDeviceKey) {
    return false;
  }
  // 9. Asked before the layer switches a connection's input source on its own.
  virtual bool deviceConnectionCanSelectInputSource(DeviceConnection&) { return true; }
  // 10. The display confirmed for the touchscreen with this token.
  virtual std::optional<DisplayIdentity> deviceConnectionConfirmedDisplay(DeviceConnection&, DeviceConnectionToken) {
    return std::nullopt;
  }
  // 11. Asked before an attachment's first capture: a display means the capture waits for it.
  virtual std::optional<DisplayIdentity> deviceConnectionDeferredCaptureDisplay(
      DeviceConnection&, const InstanceKey& /*identity*/, const std::optional<std::string>& /*descriptorHash*/) {
    return std::nullopt;
  }
  // 12. An alternative decoder saw touch while the current one stayed silent.
  virtual void deviceConnectionDidObserveAlternateTouch(DeviceConnection&, HIDDeviceKey) {}
  // 13. Frames of a single-slot hybrid report under observation (possibly empty), as a preview.
  virtual void deviceConnectionDidPreviewHybridTouch(DeviceConnection&, const TouchFrame&, HIDDeviceKey) {}
  // 14. A descriptor comparison of a connection finished.
  virtual void deviceConnectionDidCompleteDescriptorComparison(DeviceConnection&, HIDDeviceKey) {}
  // 15. A guided descriptor comparison ended; `allUp`: every contact was up at its end.
  virtual void deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection&, HIDDeviceKey, bool /*allUp*/) {}
  // 16. Something the user interface shows about capture may have changed; re-read what is needed.
  virtual void deviceConnectionCaptureStateDidChange(DeviceConnection&) {}
  // 17. A Device Mode change made for the setup wizard was undone; true when the earlier mode was
  // confirmed by read-back.
  virtual void deviceConnectionDidRestoreWizardMode(DeviceConnection&, bool /*confirmed*/) {}
  // 18. The watched mouse-mode button was pressed and released in the current input session.
  virtual void deviceConnectionDidObserveWizardMouseRelease(DeviceConnection&, HIDDeviceKey) {}
  // 19. The watched mouse-mode button went down (true) or up (false).
  virtual void deviceConnectionDidObserveWizardMouseButton(DeviceConnection&, bool /*isDown*/, HIDDeviceKey) {}
};

}  // namespace orvelo
