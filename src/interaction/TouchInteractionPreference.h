#pragma once
// The user's interaction mode and what was found in storage for it. The stored record (a small
// versioned property list under "touchInteractionPreference") is read fail-safe: anything present
// but unusable loads as classic with its bytes kept, so that a record of another version is
// neither interpreted nor overwritten.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/PropertyList.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct TouchInteractionPreference {
  enum class Mode { automatic, classic };
  enum class State {
    absent,              // nothing stored
    valid,               // a version-1 record was read
    unsupportedVersion,  // a record of another version: protected, behaves as classic
    malformed,           // unreadable, oversized or not data: protected, behaves as classic
  };

  static constexpr std::int64_t kRecordVersion = 1;
  // Stored data longer than this is not decoded.
  static constexpr std::size_t kMaxStoredBytes = 4096;

  Mode mode = Mode::automatic;
  State state = State::absent;
  std::optional<std::vector<std::uint8_t>> storedData;  // the exact bytes found, when data was stored
  std::optional<Uuid> changeID;                          // of a valid record

  // `stored` is the object under "touchInteractionPreference", or nothing. Never fails.
  static TouchInteractionPreference load(const std::optional<PlistValue>& stored);

  // A record of the current version, as binary property-list bytes: {"version": 1, "mode", "changeID"}.
  static Expected<std::vector<std::uint8_t>, std::string> encodeRecord(Mode mode, const Uuid& changeID);

  // A protected preference is never overwritten or removed.
  bool isProtected() const { return state == State::unsupportedVersion || state == State::malformed; }

  friend bool operator==(const TouchInteractionPreference&, const TouchInteractionPreference&) = default;
};

template <>
struct EnumText<TouchInteractionPreference::Mode> {
  static constexpr std::array<std::pair<TouchInteractionPreference::Mode, std::string_view>, 2> entries{{
      {TouchInteractionPreference::Mode::automatic, "automatic"},
      {TouchInteractionPreference::Mode::classic, "classic"},
  }};
};

template <>
struct EnumText<TouchInteractionPreference::State> {
  static constexpr std::array<std::pair<TouchInteractionPreference::State, std::string_view>, 4> entries{{
      {TouchInteractionPreference::State::absent, "absent"},
      {TouchInteractionPreference::State::valid, "valid"},
      {TouchInteractionPreference::State::unsupportedVersion, "unsupportedVersion"},
      {TouchInteractionPreference::State::malformed, "malformed"},
  }};
};

// The preference as the support report shows it.
struct TouchInteractionPreferenceEvidence {
  TouchInteractionPreference::Mode effectivePreference = TouchInteractionPreference::Mode::automatic;
  TouchInteractionPreference::State recordState = TouchInteractionPreference::State::absent;

  static TouchInteractionPreferenceEvidence of(const TouchInteractionPreference& preference) {
    return {preference.mode, preference.state};
  }
  friend bool operator==(const TouchInteractionPreferenceEvidence&, const TouchInteractionPreferenceEvidence&) = default;
};

// {"effectivePreference": "classic", "recordState": "valid"}
void to_json(nlohmann::json& json, const TouchInteractionPreferenceEvidence& evidence);

}  // namespace orvelo
