#pragma once
// Why a connection's stored mode history could or could not be used, in one status word, with the
// kind of scope its identity names. The activation runtime keeps the latest value per connection
// and the diagnostic records embed it. A plain value, made anew for each decision.
//
// JSON: {"status": "<case name>", "scope": "<case name>"}; "scope" is left out when absent.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "routing/InstanceKey.h"

namespace orvelo {

struct ModePreferenceEvidence {
  enum class Status {
    noEligibleCandidate,     // the connection had no candidate plan to key; the starting value
    identityUnavailable,     // no usable identity: missing, out of range, model-only or malformed
    ambiguousIdentity,       // the identity is shared with another attachment or flagged as colliding
    descriptorUnavailable,   // the model has no valid report-descriptor digest
    firmwareUnavailable,     // no firmware version
    usbInterfaceUnavailable, // no USB interface number
    historyUnavailable,      // the verification store cannot persist in this process
    eligibleForScope,        // stored history can be used for this scope
    noMatchingHistory,       // history was usable but no stored preference matched a candidate
    prioritizedForTrial,     // a stored preference matched; its plan is tried first
    savedForScope,           // a verified plan was recommended and saved
    saveFailed,              // a verified plan could not be saved as the preference
    automaticRetryDeferred,  // a failure record blocks the automatic retry of the preferred plan
  };

  enum class Scope {
    deviceInstance,  // the identity names one physical controller (unique ID or serial number)
    port,            // the identity names a USB location
  };

  Status status = Status::noEligibleCandidate;
  std::optional<Scope> scope;

  ModePreferenceEvidence() = default;
  // The evidence for a connection whose mode identity is `identity`. The scope is absent when the
  // identity is absent, has a vendor or product ID outside 1...65535, is model-only or has an
  // empty component.
  ModePreferenceEvidence(Status status, const std::optional<InstanceKey>& identity);

  friend bool operator==(const ModePreferenceEvidence&, const ModePreferenceEvidence&) = default;
};

template <>
struct EnumText<ModePreferenceEvidence::Status> {
  using S = ModePreferenceEvidence::Status;
  static constexpr std::array<std::pair<S, std::string_view>, 13> entries{{
      {S::noEligibleCandidate, "noEligibleCandidate"},
      {S::identityUnavailable, "identityUnavailable"},
      {S::ambiguousIdentity, "ambiguousIdentity"},
      {S::descriptorUnavailable, "descriptorUnavailable"},
      {S::firmwareUnavailable, "firmwareUnavailable"},
      {S::usbInterfaceUnavailable, "usbInterfaceUnavailable"},
      {S::historyUnavailable, "historyUnavailable"},
      {S::eligibleForScope, "eligibleForScope"},
      {S::noMatchingHistory, "noMatchingHistory"},
      {S::prioritizedForTrial, "prioritizedForTrial"},
      {S::savedForScope, "savedForScope"},
      {S::saveFailed, "saveFailed"},
      {S::automaticRetryDeferred, "automaticRetryDeferred"},
  }};
};

template <>
struct EnumText<ModePreferenceEvidence::Scope> {
  static constexpr std::array<std::pair<ModePreferenceEvidence::Scope, std::string_view>, 2> entries{{
      {ModePreferenceEvidence::Scope::deviceInstance, "deviceInstance"},
      {ModePreferenceEvidence::Scope::port, "port"},
  }};
};

void to_json(nlohmann::json& json, const ModePreferenceEvidence& evidence);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<ModePreferenceEvidence> {
  static Expected<ModePreferenceEvidence, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
