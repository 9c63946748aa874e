#pragma once
// The support package: everything the application knows about its touchscreens and its own state
// at one moment, gathered when the user asks for a support report (or a setup check ends without
// a result), shown as text, written as JSON and archived. The device layer creates it with the
// device part (one Interface per HID interface), the coordinator adds the system part, and the
// setup check records its outcome in the nine touch-check fields.
//
// A snapshot: built, shown, written, dropped. Nothing ever reads a package back. A plain value
// (copies are independent); created, changed and rendered on the main thread.
//
// The records of the device part are in SupportInterfaceRecords.h and those of the environment
// in SupportEnvironment.h; they are reached through the package's names below. Records owned by
// other subsystems (the scroll, secondary-tap and magnify evidence of the event output, the four
// interaction evidence records) are embedded as they are, with their own JSON encodings.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagnostics/DiagnosticSnapshot.h"
#include "diagnostics/DisplaySuggestionBasis.h"
#include "diagnostics/SupportArchive.h"
#include "diagnostics/SupportEnvironment.h"
#include "diagnostics/SupportInterfaceRecords.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"
#include "interaction/TouchInteractionPreference.h"
#include "interaction/TouchInteractionRuntimeEvidence.h"
#include "interaction/TouchSelectionMenuEvidence.h"
#include "interaction/TouchSurfaceProbeEvidence.h"
#include "output/MagnifyRoutingEvidence.h"
#include "output/ScrollEvidence.h"
#include "output/SecondaryTapEvidence.h"

namespace orvelo {

class Clock;
class TouchSettings;

class SupportDiagnosticPackage {
 public:
  // ---- Records ----

  using Interface = SupportPackageInterface;
  using Touch = SupportPackageTouch;
  using Input = SupportPackageInput;
  using PassiveTouchProgress = orvelo::PassiveTouchProgress;
  using PassiveDescriptorReport = orvelo::PassiveDescriptorReport;
  using FeatureReadback = DiagnosticSnapshot::FeatureReadback;
  using Environment = SupportPackageEnvironment;
  using MagnifyRoutingEvidence = orvelo::MagnifyRoutingEvidence;

  // The coordinator's capture policy at the time of the report: its inputs and its answer.
  // Calibration and the setup check are reported only; they never withdraw capture.
  struct OutputPolicy {
    bool runtimeAccessibilityTrusted = false;
    bool gesturesEnabled = false;
    bool paused = false;
    bool inputMonitoringBlocked = false;  // the input permission was withdrawn after a grant
    bool calibrationActive = false;
    bool touchCheckActive = false;
    // Gestures on, trusted, not blocked and not paused.
    bool captureAllowedByPolicy = false;
    friend bool operator==(const OutputPolicy&, const OutputPolicy&) = default;
  };

  // Which gestures the settings switch on.
  struct GestureConfiguration {
    enum class ThreeFingerMode {
      swipe,
      drag,
      off,
      unrecognized,  // the setting holds some other text
    };

    bool rotation = false;
    ThreeFingerMode threeFingerMode = ThreeFingerMode::unrecognized;
    bool tap = false;
    bool doubleTap = false;
    bool drag = false;
    bool scroll = false;
    bool pinch = false;
    bool twoFingerTap = false;
    bool twoFingerSwipe = false;
    bool fourFingerSwipe = false;
    bool edgeGestures = false;

    // The ten switches and the three-finger text, which must equal a mode's text exactly.
    static GestureConfiguration fromSettings(const TouchSettings& settings);

    // The labels of the actions switched off ("Tap", "Double-click", ...), in a fixed order, for
    // the text report. An unrecognized three-finger mode switches nothing off.
    std::vector<std::string_view> disabledActions() const;
  };

  // The display the setup check suggests for its touchscreen.
  struct DisplaySuggestion {
    using Basis = DisplaySuggestionBasis;
    std::int64_t displayNumber = 0;  // the number the display is listed under for selection
    Basis basis = Basis::documentedTouchscreen;
  };

  // How the guided touch check ended.
  enum class TouchCheckOutcome {
    basicTouchOnly,               // basic touch works; multi-touch could not be verified
    modeCheckNeedsDisplay,        // the display must be identified before another mode is checked
    touchReadWithoutMatch,        // touch was read but no input method could be confirmed
    incompleteSingleFingerSwipe,  // the check ended before a one-finger swipe was confirmed
    insufficientTouchEvidence,    // the check ended before multi-touch could be verified
    modeSubmissionNotStarted,     // the check could not start safely; no mode change was sent
    modeSubmissionFailed,         // a change of the controller's mode could not be confirmed
    noApplicableMode,             // no touch mode matches this connection
    resultUnconfirmed,            // the result of the check could not be confirmed
    targetDisplayUnavailable,     // the display for this touchscreen was not found
    touchControllerDisconnected,  // the USB touch connection was lost during the check
  };

  // What cancelling a setup check did to a Device Mode the check had written.
  enum class TouchCheckRecovery {
    originalModeConfirmed,    // the original report reads back again
    originalModeUnconfirmed,  // the original report could not be confirmed
  };

  // The last companion mouse-button signal the setup check saw.
  enum class ButtonSignal {
    pressed,
    released,
  };

  // What the setup check saw while no touch arrived.
  enum class MissingTouchEvidence {
    noHIDActivity,              // no HID input arrived
    hidActivityWithoutContact,  // input arrived but carried no contact
    staleHIDActivityOnly,       // only stale input was seen
    inputSessionChanged,        // the input session changed while waiting
  };

  // The system's launch-at-login state of the application (read only).
  enum class LoginItemState {
    enabled,
    notRegistered,
    requiresApproval,
    notFound,
    unknown,  // any other state the system reports
  };

  // A store whose file exists but is not in use this run (it could not be read, or was found
  // invalid and could not be set aside), and what the store does instead. The file itself is
  // left exactly as it is.
  struct StoreNotInUse {
    enum class Effect {
      keptInMemory,    // this run's changes live in memory only
      refused,         // the store answers no read and takes no write this run
      builtInInForce,  // the built-in data is in force; installations are refused
    };
    std::string store{};   // "Settings", "Learned devices", ...
    std::string reason{};  // why, naming no path
    Effect effect = Effect::keptInMemory;
    friend bool operator==(const StoreNotInUse&, const StoreNotInUse&) = default;
  };

  // ---- The package ----

  static constexpr std::int64_t kSchemaVersion = 1;

  // A new package: schema version 1, a fresh random identifier, `clock`'s wall time now as the
  // capture time, the given values; every later field absent.
  static SupportDiagnosticPackage create(std::string appVersion, bool accessibilityGranted,
                                         bool inputMonitoringGranted, std::optional<std::int32_t> managerOpenStatus,
                                         std::vector<Interface> interfaces, const Clock& clock);

  // Fixed at creation.
  std::int64_t schemaVersion() const { return schemaVersion_; }
  const Uuid& packageID() const { return packageID_; }
  // "YYYY-MM-DDTHH:MM:SSZ", UTC, whole seconds.
  const std::string& capturedAt() const { return capturedAt_; }
  const std::string& appVersion() const { return appVersion_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  bool inputMonitoringGranted() const { return inputMonitoringGranted_; }
  // Absent when the HID manager was never opened.
  std::optional<std::int32_t> managerOpenStatus() const { return managerOpenStatus_; }

  // Set while the package is assembled.
  std::vector<Interface> interfaces{};  // in assembly order; may be empty
  std::optional<Environment> environment{};
  std::optional<OutputPolicy> outputPolicy{};
  std::optional<LoginItemState> loginItemState{};
  std::optional<GestureConfiguration> gestureConfiguration{};
  std::optional<ScrollContactBoundaryEvidence> scrollContactBoundary{};
  std::optional<SecondaryTapEvidence> secondaryTap{};
  std::optional<MagnifyRoutingEvidence> magnifyRouting{};
  std::optional<TouchSurfaceProbeEvidence> touchSurfaceProbe{};
  std::optional<TouchInteractionRuntimeEvidence> touchInteractionRuntime{};
  std::optional<TouchSelectionMenuEvidence> touchSelectionMenu{};
  std::optional<TouchInteractionPreferenceEvidence> touchInteractionPreference{};
  std::optional<DisplaySuggestion> displaySuggestion{};
  std::vector<StoreNotInUse> storesNotInUse{};  // empty when every store uses its file
  // The most simultaneous contacts seen while the setup check chose a display.
  std::optional<std::int64_t> observedContactsForDisplaySelection{};

  // The touch-check fields: they travel together (preservingTouchCheck).
  std::optional<TouchCheckOutcome> touchCheckOutcome{};
  std::optional<TouchCheckRecovery> touchCheckRecovery{};
  std::optional<ButtonSignal> touchCheckButtonSignal{};
  std::optional<bool> userReportedNoMultitouch{};
  std::optional<MissingTouchEvidence> missingTouchEvidence{};
  std::optional<bool> touchListenerRefreshed{};
  std::optional<bool> alternateTouchParserTried{};
  std::optional<MissingTouchEvidence> alternateTouchParserMissingEvidence{};
  std::optional<MissingTouchEvidence> refreshedListenerMissingEvidence{};

  // A copy of this package with the nine touch-check fields taken from `other`, absent ones
  // included. Nothing else of `other` is used.
  SupportDiagnosticPackage preservingTouchCheck(const SupportDiagnosticPackage& other) const;

  // Replaces the mode candidates of the touch record of the only touchscreen interface (an empty
  // list too). With no or several touchscreen interfaces, or one without a touch record, nothing
  // changes.
  void updateSoleTouchscreenModeCandidates(std::vector<DiagnosticSnapshot::DeviceModeCandidate> candidates);

  // Saves the support archive (the text report and the JSON) to `destination`, replacing a file
  // there in one step. Renders both on the calling thread (the main thread), then saves on the
  // services' worker; `completion` runs on the main queue exactly once (SupportArchive::save).
  void writeArchive(const std::filesystem::path& destination, const SupportArchiveServices& services,
                    SupportArchiveCompletion completion) const;

  // Pretty JSON with sorted keys at every depth, keys the field names, absent fields left out
  // (never null), enumerations as their case names, UUIDs upper case, and every "/" inside a
  // string written as "\/". Fails only for a number without a JSON form (one an embedded record
  // of another subsystem would have to carry), naming its key path.
  Expected<std::vector<std::uint8_t>, JsonError> renderJSON() const;

  // The plain-text report a person reads: a pure function of the package, one line per fact,
  // lines joined by "\n" with a final "\n".
  std::string renderText() const;

 private:
  SupportDiagnosticPackage() = default;

  std::int64_t schemaVersion_ = kSchemaVersion;
  Uuid packageID_{};
  std::string capturedAt_{};
  std::string appVersion_{};
  bool accessibilityGranted_ = false;
  bool inputMonitoringGranted_ = false;
  std::optional<std::int32_t> managerOpenStatus_{};
};

template <>
struct EnumText<SupportDiagnosticPackage::GestureConfiguration::ThreeFingerMode> {
  using M = SupportDiagnosticPackage::GestureConfiguration::ThreeFingerMode;
  static constexpr std::array<std::pair<M, std::string_view>, 4> entries{{
      {M::swipe, "swipe"},
      {M::drag, "drag"},
      {M::off, "off"},
      {M::unrecognized, "unrecognized"},
  }};
};

template <>
struct EnumText<SupportDiagnosticPackage::TouchCheckOutcome> {
  using O = SupportDiagnosticPackage::TouchCheckOutcome;
  static constexpr std::array<std::pair<O, std::string_view>, 11> entries{{
      {O::basicTouchOnly, "basicTouchOnly"},
      {O::modeCheckNeedsDisplay, "modeCheckNeedsDisplay"},
      {O::touchReadWithoutMatch, "touchReadWithoutMatch"},
      {O::incompleteSingleFingerSwipe, "incompleteSingleFingerSwipe"},
      {O::insufficientTouchEvidence, "insufficientTouchEvidence"},
      {O::modeSubmissionNotStarted, "modeSubmissionNotStarted"},
      {O::modeSubmissionFailed, "modeSubmissionFailed"},
      {O::noApplicableMode, "noApplicableMode"},
      {O::resultUnconfirmed, "resultUnconfirmed"},
      {O::targetDisplayUnavailable, "targetDisplayUnavailable"},
      {O::touchControllerDisconnected, "touchControllerDisconnected"},
  }};
};

template <>
struct EnumText<SupportDiagnosticPackage::TouchCheckRecovery> {
  using R = SupportDiagnosticPackage::TouchCheckRecovery;
  static constexpr std::array<std::pair<R, std::string_view>, 2> entries{{
      {R::originalModeConfirmed, "originalModeConfirmed"},
      {R::originalModeUnconfirmed, "originalModeUnconfirmed"},
  }};
};

template <>
struct EnumText<SupportDiagnosticPackage::ButtonSignal> {
  using S = SupportDiagnosticPackage::ButtonSignal;
  static constexpr std::array<std::pair<S, std::string_view>, 2> entries{{
      {S::pressed, "pressed"},
      {S::released, "released"},
  }};
};

template <>
struct EnumText<SupportDiagnosticPackage::MissingTouchEvidence> {
  using M = SupportDiagnosticPackage::MissingTouchEvidence;
  static constexpr std::array<std::pair<M, std::string_view>, 4> entries{{
      {M::noHIDActivity, "noHIDActivity"},
      {M::hidActivityWithoutContact, "hidActivityWithoutContact"},
      {M::staleHIDActivityOnly, "staleHIDActivityOnly"},
      {M::inputSessionChanged, "inputSessionChanged"},
  }};
};

template <>
struct EnumText<SupportDiagnosticPackage::StoreNotInUse::Effect> {
  using E = SupportDiagnosticPackage::StoreNotInUse::Effect;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::keptInMemory, "keptInMemory"},
      {E::refused, "refused"},
      {E::builtInInForce, "builtInInForce"},
  }};
};

template <>
struct EnumText<SupportDiagnosticPackage::LoginItemState> {
  using L = SupportDiagnosticPackage::LoginItemState;
  static constexpr std::array<std::pair<L, std::string_view>, 5> entries{{
      {L::enabled, "enabled"},
      {L::notRegistered, "notRegistered"},
      {L::requiresApproval, "requiresApproval"},
      {L::notFound, "notFound"},
      {L::unknown, "unknown"},
  }};
};

// Keys are the field names; absent optionals are left out.
void to_json(json::Json& out, const SupportDiagnosticPackage::OutputPolicy& policy);
void to_json(json::Json& out, const SupportDiagnosticPackage::GestureConfiguration& configuration);
void to_json(json::Json& out, const SupportDiagnosticPackage::DisplaySuggestion& suggestion);
void to_json(json::Json& out, const SupportDiagnosticPackage::StoreNotInUse& store);
void to_json(json::Json& out, const SupportDiagnosticPackage& package);

}  // namespace orvelo
