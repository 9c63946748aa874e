#pragma once
// The device part of a support package: one record per HID interface of a touchscreen's USB
// device (the touchscreen, its companion endpoint, any other HID service of that device), the
// touch evidence of a touchscreen interface and the input evidence inside it. Also the two
// records the device layer keeps live while it listens to a touchscreen without capturing it.
//
// Spell them through the package: SupportDiagnosticPackage::Interface, ::Touch, ::Input,
// ::PassiveTouchProgress, ::PassiveDescriptorReport. They are declared here, outside the package,
// only so that the package header can stay a readable size.
//
// Privacy: Touch and Input carry exactly their listed fields. No product or manufacturer name,
// descriptor bytes, element list, feature report bytes, profile name, detector reason, activation
// log, observation line, session or epoch identifier or error text reaches a package.
//
// Plain values. The device layer fills them on the main thread; a package holds copies.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "activation/ConnectionMode.h"
#include "activation/FeatureModePlan.h"
#include "activation/ModePreferenceEvidence.h"
#include "activation/ModeVerification.h"
#include "activation/ModeWriteJournal.h"
#include "activation/ModeWriteOutcome.h"
#include "decoding/DeclaredTouchAxes.h"
#include "decoding/DescriptorConflict.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/HIDReportParser.h"
#include "decoding/HybridTouchObservation.h"
#include "decoding/LayoutAssessment.h"
#include "diagnostics/CaptureReleaseReason.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Saturating.h"
#include "foundation/Uuid.h"
#include "knowledge/CompatibilityHint.h"
#include "observation/InputObservationSnapshot.h"
#include "observation/ParserComparisonSnapshot.h"

namespace orvelo {

// How far the shared listening to a touchscreen got.
enum class PassiveTouchProgress {
  waitingForInput,   // no HID input yet
  inputSeen,         // input arrived, but no press that counts
  waitingForLift,    // a press that counts arrived; its lift is awaited
  completedContact,  // a press and its lift were received
};

// Counters of the listener of one descriptor-decoded input report while the touchscreen is
// listened to shared. Made when that listening starts (report ID set, all else zero) and dropped
// when it stops. Counters saturate.
struct PassiveDescriptorReport {
  std::uint8_t reportID = 0;
  std::uint64_t decodedReports = 0;       // reports that completed a frame
  std::uint64_t rejectedReports = 0;      // reports the decoder refused
  std::uint64_t reportsWithContacts = 0;  // completed frames with at least one contact
  std::uint64_t transportFailures = 0;    // callbacks that reported a transport error
  std::uint64_t interruptedFrames = 0;    // incomplete frames superseded by a new scan (the listener counts)
  std::uint64_t partialReports = 0;       // fragments of a frame still incomplete
  std::uint64_t ignoredReports = 0;       // reports the decoder ignored
  std::uint64_t unorderedCallbacks = 0;   // callbacks out of time or order (the listener counts)
  bool incompleteAtLastCallback = false;  // the last fragment still waits for its continuation

  // One callback of the listened report: its transport result and, when it succeeded, what the
  // report did to the frame being assembled. A failed transfer says nothing about the frame, so
  // its outcome is not looked at. Once per report callback: kept inline.
  void record(bool transportSucceeded, const HybridTouchObservation::Output& outcome) {
    if (!transportSucceeded) {
      saturatingIncrement(transportFailures);
      incompleteAtLastCallback = false;
      return;
    }
    using Kind = HybridTouchObservation::Output::Kind;
    switch (outcome.kind) {
      case Kind::ignoredReport:
        saturatingIncrement(ignoredReports);
        return;
      case Kind::partialFrame:
        saturatingIncrement(partialReports);
        incompleteAtLastCallback = true;
        return;
      case Kind::rejectedReport:
        saturatingIncrement(rejectedReports);
        incompleteAtLastCallback = false;
        return;
      case Kind::decodedFrame:
        saturatingIncrement(decodedReports);
        if (!outcome.points.empty()) saturatingIncrement(reportsWithContacts);
        incompleteAtLastCallback = false;
        return;
    }
  }

  friend bool operator==(const PassiveDescriptorReport&, const PassiveDescriptorReport&) = default;
};

// What one connection's input showed, taken from its input observation snapshot.
struct SupportPackageInput {
  InputObservationSnapshot::InputState state = InputObservationSnapshot::InputState::awaitingInput;
  std::optional<InputObservationSnapshot::DescriptorComparison> descriptorComparison{};
  std::optional<DescriptorRouteState> descriptorRoute{};
  bool usesWCHRawReports = false;
  bool independentTouchVerified = false;
  std::int64_t maximumObservedContacts = 0;
  std::uint64_t elementCallbacks = 0;
  // Input reports per report ID. JSON: one flat array alternating report ID and count.
  std::map<std::uint32_t, std::uint64_t> reports{};
  std::uint64_t frames = 0;
  std::uint64_t staleInputRejected = 0;
  std::int64_t lastReportLength = 0;
  bool rejectedInput = false;  // the observation holds a last error (its text is not carried)
  bool companionPaired = false;
  std::optional<std::int32_t> companionOpenStatus{};
  std::optional<GestureOutputSubmissions> gestureOutputSubmissions{};
  std::optional<RecognizedTouchActions> recognizedTouchActions{};
  std::optional<ObservedFrameOrigins> observedFrameOrigins{};
  std::optional<bool> fourFingerSwipeRecognized{};
  std::optional<std::vector<InputObservationSnapshot::HybridReport>> hybridReports{};

  // The snapshot's listed fields; an empty error text still counts as a rejected input.
  static SupportPackageInput fromObservation(const InputObservationSnapshot& snapshot);
};

// What the touchscreen's diagnostic record knows about its touch input, without any name, raw
// bytes or free text. Fixed once made, except `deviceModeCandidates`, which the setup check may
// replace (SupportDiagnosticPackage::updateSoleTouchscreenModeCandidates).
struct SupportPackageTouch {
  ConnectionMode connectionMode = ConnectionMode::diagnostics;
  std::int64_t descriptorByteCount = 0;
  std::optional<DeclaredTouchAxes> declaredAxes{};
  std::int64_t logicalMaxX = 0;
  std::int64_t logicalMaxY = 0;
  bool hasContactCount = false;
  std::int64_t fingerCollections = 0;
  std::optional<std::int64_t> observedElementReleases{};
  std::optional<std::int64_t> unpublishedCompleteElementReleases{};
  std::optional<std::int64_t> unpublishedIncompleteElementReleases{};
  std::optional<HIDReportParser::GuidedFramingStatus> guidedElementFraming{};
  std::optional<HIDReportParser::FlushConfig> elementAssembly{};
  std::int64_t mappedSlots = 0;
  std::optional<ModeVerification> modeVerification{};
  std::optional<ModePreferenceEvidence> modePreference{};
  std::optional<std::vector<DiagnosticSnapshot::TouchParserCandidate>> touchParserCandidates{};
  std::optional<DescriptorTouchReport::LayoutAssessment> touchInputLayout{};
  std::optional<std::vector<std::uint8_t>> possibleSingleSlotHybridReportIDs{};
  std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> deviceModeCandidates{};
  std::vector<DiagnosticSnapshot::FeatureReadback> featureReadbacks{};
  std::optional<std::vector<HIDFeatureLayout::Report>> featureLayouts{};
  std::optional<ParserComparisonSnapshot> parserComparison{};
  std::optional<SupportPackageInput> input{};
  std::optional<std::vector<CompatibilityHint>> catalogHints{};

  // The record's listed fields; `input` from its input observation when it has one.
  static SupportPackageTouch fromSnapshot(const DiagnosticSnapshot& snapshot);
};

// One HID interface of a reported USB device. The fields from `id` to `modeWriteAttempted` are
// given when the record is made and not changed afterwards; the rest start absent and are set
// while the package is assembled.
struct SupportPackageInterface {
  enum class Role {
    touchscreen,  // the touch digitizer interface
    companion,    // a companion interface of the same device, paired with a touchscreen
    relatedHID,   // any other HID service of the same USB device
  };

  enum class State {
    discovered,   // found, neither observed nor captured
    observing,    // shared (non-exclusive) observation running
    captured,     // held for touch output
    released,     // capture was given up
    unavailable,  // the interface could not be opened
  };

  using ModeWriteOutcome = orvelo::ModeWriteOutcome;
  using ModeRestoreOutcome = FeatureModePlan::RestoreOutcome;
  using ModeRecovery = ModeWriteJournal::Recovery;
  using DescriptorConflict = orvelo::DescriptorConflict;
  using ReleaseReason = CaptureReleaseReason;

  Uuid id{};  // made when the package is assembled; links records within that package only
  std::optional<Uuid> relatedTouchscreenID{};  // a companion's or related interface's touchscreen
  Role role = Role::relatedHID;
  State state = State::discovered;
  std::optional<std::int64_t> vendorID{};
  std::optional<std::int64_t> productID{};
  std::optional<std::int32_t> openStatus{};
  std::optional<std::uint32_t> firmwareVersion{};
  std::optional<std::uint64_t> companionReports{};  // input reports from a companion interface
  std::optional<bool> modeWriteAttempted{};         // a Device Mode write reached the device

  std::optional<SupportPackageTouch> touch{};
  std::optional<ReleaseReason> releaseReason{};
  std::optional<ModeRecovery> interruptedModeRecovery{};
  std::optional<Uuid> usbGroupID{};  // shared by the interfaces of one USB device within a package
  std::optional<std::uint8_t> usbInterfaceNumber{};
  std::optional<std::uint16_t> primaryUsagePage{};
  std::optional<std::uint16_t> primaryUsage{};
  std::optional<PassiveTouchProgress> passiveTouchProgress{};
  std::optional<std::uint8_t> descriptorConflictReportID{};
  std::optional<DescriptorConflict> descriptorConflict{};
  std::optional<ModeWriteOutcome> modeWriteOutcome{};
  std::optional<ModeRestoreOutcome> modeRestoreOutcome{};
  std::optional<PassiveDescriptorReport> passiveDescriptorReport{};
  std::optional<bool> captureDeferredForDisplay{};  // capture waits for the confirmed display to return
};

template <>
struct EnumText<PassiveTouchProgress> {
  using P = PassiveTouchProgress;
  static constexpr std::array<std::pair<P, std::string_view>, 4> entries{{
      {P::waitingForInput, "waitingForInput"},
      {P::inputSeen, "inputSeen"},
      {P::waitingForLift, "waitingForLift"},
      {P::completedContact, "completedContact"},
  }};
};

template <>
struct EnumText<SupportPackageInterface::Role> {
  using R = SupportPackageInterface::Role;
  static constexpr std::array<std::pair<R, std::string_view>, 3> entries{{
      {R::touchscreen, "touchscreen"},
      {R::companion, "companion"},
      {R::relatedHID, "relatedHID"},
  }};
};

template <>
struct EnumText<SupportPackageInterface::State> {
  using S = SupportPackageInterface::State;
  static constexpr std::array<std::pair<S, std::string_view>, 5> entries{{
      {S::discovered, "discovered"},
      {S::observing, "observing"},
      {S::captured, "captured"},
      {S::released, "released"},
      {S::unavailable, "unavailable"},
  }};
};

// Keys are the field names; absent optionals are left out; embedded records keep their own
// encodings.
void to_json(json::Json& out, const PassiveDescriptorReport& report);
void to_json(json::Json& out, const SupportPackageInput& input);
void to_json(json::Json& out, const SupportPackageTouch& touch);
void to_json(json::Json& out, const SupportPackageInterface& interface);

}  // namespace orvelo
