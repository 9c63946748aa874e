#pragma once
// The value copy of one connection's input observation at one moment: what arrived, what it
// proved, which input path and descriptor comparison are in force. The device layer takes one for
// live diagnostics, when a capture ends and around mode trials; the support report embeds it and
// mode trials compare snapshots. Built by InputStreamObservation::snapshot; any thread may use it
// afterwards.
//
// JSON: an object with the property names as keys (sorted), non-optional properties always
// written, absent optionals left out (never null). UUIDs are upper-case text, open statuses signed
// 32-bit integers, enumerations their case names, and `reports` a flat array alternating report ID
// and count. Decoding is strict and names the key path of the first failure: a missing required
// key, a wrong type, an unknown enumeration text, a number out of its type's range, an odd-length
// `reports` array or a report ID given twice.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decoding/DescriptorRouteState.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"
#include "gestures/RecognizedTouchActions.h"
#include "observation/ObservedFrameOrigins.h"

namespace orvelo {

struct InputObservationSnapshot {
  using DescriptorRouteState = orvelo::DescriptorRouteState;

  // The verdict of comparing candidate touch reports on live input (or, in a snapshot, the view
  // of a comparison still running). Every list is sorted ascending.
  struct DescriptorComparison {
    enum class State {
      waitingForTouch,       // running: no report has shown real touch yet (snapshot view only)
      observing,             // running: the 8 s window is open (snapshot view only)
      insufficientEvidence,  // closed: no report proved touch
      uniqueReport,          // closed: exactly one report proved touch
      ambiguous,             // closed: two or more reports proved touch
    };

    State state = State::waitingForTouch;
    // Report IDs whose route proved touch.
    std::vector<std::uint32_t> verifiedReportIDs;
    // Every report ID compared.
    std::optional<std::vector<std::uint32_t>> candidateReportIDs;
    // Report IDs that decoded at least one report inside the window.
    std::optional<std::vector<std::uint32_t>> decodedReportIDs;
    // True when the comparison closed because the exclusive capture ended; never false.
    std::optional<bool> endedWithCapture;
    // Report IDs whose route stayed idle (all-up, never active or invalid).
    std::optional<std::vector<std::uint32_t>> idleAlternativeReportIDs;
    // Whether the compared reports cover every touch report of the descriptor, as configured.
    std::optional<bool> coversAllTouchReports;
    // Touch report IDs no compared decoder covers, as configured.
    std::optional<std::vector<std::uint32_t>> uncoveredReportIDs;
    // Report IDs whose verified pair reports coincided with element single-contact frames at
    // least 3 times; present only when the element path never showed more than one contact.
    std::optional<std::vector<std::uint32_t>> singleContactCorrelatedReportIDs;
    // Report IDs on which a guided single-contact swipe was proven; absent when none.
    std::optional<std::vector<std::uint32_t>> guidedSingleContactReportIDs;
    // Report IDs that saw an active or invalid report and were not all-up last; absent when none.
    std::optional<std::vector<std::uint32_t>> reportIDsWithoutConfirmedRelease;
    // The report the device layer installed as the input route when it closed the comparison.
    std::optional<std::uint32_t> selectedReportID;

    friend bool operator==(const DescriptorComparison&, const DescriptorComparison&) = default;
  };

  // One single-slot hybrid report ID of the connection.
  struct HybridReport {
    std::uint32_t reportID = 0;
    std::int64_t completedFrames = 0;
    std::int64_t maximumActiveContacts = 0;
    std::optional<bool> independentTouchVerified;
    std::optional<bool> selectedForOutput;

    friend bool operator==(const HybridReport&, const HybridReport&) = default;
  };

  enum class InputState {
    awaitingInput,             // nothing arrived
    reportsWithoutContacts,    // input arrived, no frame had an active contact
    singleContactObserved,     // at most one contact at a time
    multipleContactsObserved,  // two or more simultaneous contacts
  };

  Uuid sessionID;
  Uuid inputEpoch;
  std::uint64_t staleInputRejected = 0;
  bool independentTouchVerified = false;
  bool usesWCHRawReports = false;
  std::optional<std::int32_t> managerOpenStatus;
  std::int32_t deviceOpenStatus = 0;
  std::optional<std::int32_t> mouseOpenStatus;
  bool mousePaired = false;
  std::uint64_t valueCallbacks = 0;
  // Raw reports per report ID.
  std::map<std::uint32_t, std::uint64_t> reports;
  std::uint64_t frames = 0;
  std::int64_t maximumObservedContacts = 0;
  std::int64_t lastReportLength = 0;
  std::optional<std::string> lastError;
  std::optional<DescriptorRouteState> descriptorInputRoute;
  std::optional<DescriptorComparison> descriptorComparison;
  std::optional<GestureOutputSubmissions> gestureOutputSubmissions;
  std::optional<RecognizedTouchActions> recognizedTouchActions;
  std::optional<ObservedFrameOrigins> observedFrameOrigins;
  // True when a four-finger swipe was recognised in the epoch; absent otherwise (never false).
  std::optional<bool> fourFingerSwipeRecognized;
  // One entry per hybrid report ID, ascending.
  std::optional<std::vector<HybridReport>> hybridReports;

  InputState inputState() const;
  // One sentence for the support report.
  std::string summary() const;

  friend bool operator==(const InputObservationSnapshot&, const InputObservationSnapshot&) = default;
};

template <>
struct EnumText<InputObservationSnapshot::DescriptorComparison::State> {
  using E = InputObservationSnapshot::DescriptorComparison::State;
  static constexpr std::array<std::pair<E, std::string_view>, 5> entries{{
      {E::waitingForTouch, "waitingForTouch"},
      {E::observing, "observing"},
      {E::insufficientEvidence, "insufficientEvidence"},
      {E::uniqueReport, "uniqueReport"},
      {E::ambiguous, "ambiguous"},
  }};
};

template <>
struct EnumText<InputObservationSnapshot::InputState> {
  using E = InputObservationSnapshot::InputState;
  static constexpr std::array<std::pair<E, std::string_view>, 4> entries{{
      {E::awaitingInput, "awaitingInput"},
      {E::reportsWithoutContacts, "reportsWithoutContacts"},
      {E::singleContactObserved, "singleContactObserved"},
      {E::multipleContactsObserved, "multipleContactsObserved"},
  }};
};

void to_json(json::Json& out, const InputObservationSnapshot& snapshot);
void to_json(json::Json& out, const InputObservationSnapshot::DescriptorComparison& comparison);
void to_json(json::Json& out, const InputObservationSnapshot::HybridReport& report);
void to_json(json::Json& out, const ObservedFrameOrigins& origins);
void to_json(json::Json& out, const GestureOutputSubmissions& submissions);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<InputObservationSnapshot> {
  static Expected<InputObservationSnapshot, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<InputObservationSnapshot::DescriptorComparison> {
  static Expected<InputObservationSnapshot::DescriptorComparison, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<InputObservationSnapshot::HybridReport> {
  static Expected<InputObservationSnapshot::HybridReport, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<ObservedFrameOrigins> {
  static Expected<ObservedFrameOrigins, JsonError> decode(const Json& value);
};
template <>
struct JsonDecoder<GestureOutputSubmissions> {
  static Expected<GestureOutputSubmissions, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
