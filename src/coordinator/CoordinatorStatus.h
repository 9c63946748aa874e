#pragma once
// What the coordinator shows of itself, as one immutable value: the touchscreens and their rows,
// capture, permissions, the setup check's shown step, calibration, routing and the tuning gates.
// The coordinator replaces the whole value on every change and announces it through its one
// will-change signal; the windows read it and keep no copy of their own. The live frame (touch
// points, raw report, gesture text) is not here: it changes on every report and is read apart.
//
// Plain values; main thread only.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "activation/ConnectionMode.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/TouchConnectionStatus.h"
#include "coordinator/TouchSetupPermission.h"
#include "foundation/Uuid.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/IdentifyUIState.h"
#include "routing/InstanceKey.h"
#include "wizard/TouchSetupWizardStep.h"

namespace orvelo {

// Why touchscreens were handed back to the system. Each released touchscreen has its own reason,
// so the status holds the set of reasons in force (CaptureReleases).
enum class CaptureRelease : std::uint8_t {
  released,              // some touchscreen's capture is released (not one waiting to reopen)
  modeTrial,             // a touch-mode trial ended without a verdict
  unconfirmedModeWrite,  // a mode write that no recovery confirmed
  unavailableTarget,     // its display is not available
};

class CaptureReleases {
 public:
  constexpr CaptureReleases() = default;
  constexpr CaptureReleases(std::initializer_list<CaptureRelease> reasons) {
    for (const auto reason : reasons) set(reason, true);
  }
  constexpr bool has(CaptureRelease reason) const { return (bits_ & bit(reason)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr void set(CaptureRelease reason, bool present) {
    bits_ = present ? static_cast<std::uint8_t>(bits_ | bit(reason))
                    : static_cast<std::uint8_t>(bits_ & ~bit(reason));
  }
  friend constexpr bool operator==(CaptureReleases, CaptureReleases) = default;

 private:
  static constexpr std::uint8_t bit(CaptureRelease reason) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(reason));
  }
  std::uint8_t bits_ = 0;
};

struct CoordinatorStatus {
  struct Connection {
    bool isConnected = false;
    std::optional<std::string> connectedDeviceName{};
    bool hasDetectedTouchscreen = false;
    // One row per touchscreen, as the connection list shows it.
    std::vector<TouchConnectionStatus> rows{};
    std::optional<DeviceConnectionToken> lastTouchedController{};
    ConnectionMode mode = ConnectionMode::singlePointMouse;
    std::optional<Uuid> pendingGuidedModeAttachment{};
    std::optional<Uuid> deferredModeRetryAttachment{};
    friend bool operator==(const Connection&, const Connection&) = default;
  };
  struct Capture {
    bool paused = false;
    CaptureReleases releases{};
    bool watchingForTouchAfterRelease = false;
    bool canRequest = false;
    bool choosingTouchscreen = false;
    bool checkingTouchMode = false;
    bool canChooseReleasedTouchscreen = false;
    friend bool operator==(const Capture&, const Capture&) = default;
  };
  struct Permissions {
    bool accessibilityTrusted = false;
    bool inputPermissionDenied = false;
    // The permission the user must grant next (requiredTouchSetupPermission of the values here
    // and Connection::hasDetectedTouchscreen).
    std::optional<TouchSetupPermission> required{};
    friend bool operator==(const Permissions&, const Permissions&) = default;
  };
  // The guided setup check as its window shows it.
  struct SetupCheck {
    bool active = false;
    bool captureEnded = false;
    std::optional<TouchSetupWizardStep> step{};
    std::int64_t contactCount = 0;
    bool needsReleaseAfterExtraContact = false;
    bool inputConnectionChanged = false;
    bool refreshedInputListener = false;
    bool waitingForDescriptorComparison = false;
    bool recheckingInputRoute = false;
    std::optional<bool> modeSubmissionWasAttempted{};
    // The vendor and product ID of the only connected touchscreen.
    std::optional<RawDeviceIdentity> primaryDeviceID{};
    friend bool operator==(const SetupCheck&, const SetupCheck&) = default;
  };
  struct Calibration {
    bool active = false;
    friend bool operator==(const Calibration&, const Calibration&) = default;
  };
  struct Routing {
    bool targetDisplayUnavailable = false;
    bool usesDeviceScreenBindings = false;
    bool bindingsNeedAttention = false;
    // Each touchscreen's display binding as shown, while per-touchscreen bindings are in force.
    std::vector<TouchscreenScreenBinding> bindings{};
    // The Identify state; its revision is new on every publication.
    IdentifyUIState identify{};
    friend bool operator==(const Routing&, const Routing&) = default;
  };
  // Whether the touch tuning commands would be taken now.
  struct Tuning {
    bool canAdjustTouchExperience = false;
    bool canUndoTouchExperience = false;
    bool canChangeTouchInteraction = false;
    bool canUndoTouchInteraction = false;
    friend bool operator==(const Tuning&, const Tuning&) = default;
  };

  Connection connection{};
  Capture capture{};
  Permissions permissions{};
  SetupCheck setupCheck{};
  Calibration calibration{};
  Routing routing{};
  Tuning tuning{};

  friend bool operator==(const CoordinatorStatus&, const CoordinatorStatus&) = default;
};

}  // namespace orvelo
