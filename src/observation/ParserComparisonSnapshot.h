#pragma once
// The outcome of a shadow comparison of touch decoders on live input, as diagnostics and the
// support report show it: which framing or report strategies were compared, which of them proved
// two independently moving contacts, and, for a comparison of raw report decoders, its counters.
//
// Encoded only (there is no reader): {"state", "strategies", "verifiedStrategies",
// "rawStatistics"} in that order, the last left out when absent.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct ParserComparisonSnapshot {
  enum class State {
    waitingForTouch,     // not armed yet: two fingers have not come down after an all-up state
    observing,           // armed; the window runs
    inconclusive,        // the window ended and nothing proved itself
    oneStrategyObserved,  // exactly one strategy proved independent contacts
    ambiguous,           // more than one did
    invalidInput,        // the input broke the declared layout (element path) or a decoder
                         // rejected reports (raw path), and nothing proved itself
  };

  enum class Strategy {
    current,       // the production element assembler's framing
    automatic,     // frame on tip release, Scan Time and Contact Count
    scanTime,      // frame on tip release and Scan Time
    contactCount,  // frame on tip release and Contact Count
    wchRaw,        // the fixed WCH report decoder
    descriptorRaw,  // the report decoder built from the descriptor
  };

  // Counters of a raw report comparison; each saturates.
  struct RawStatistics {
    std::string planID;
    std::int64_t planRevision = 0;
    std::int64_t reportsCompared = 0;
    std::int64_t wchRejections = 0;
    std::int64_t descriptorRejections = 0;
    std::int64_t disagreements = 0;
    friend bool operator==(const RawStatistics&, const RawStatistics&) = default;
  };

  State state = State::waitingForTouch;
  std::vector<Strategy> strategies;
  std::vector<Strategy> verifiedStrategies;  // in comparison order
  std::optional<RawStatistics> rawStatistics;

  friend bool operator==(const ParserComparisonSnapshot&, const ParserComparisonSnapshot&) = default;
};

template <>
struct EnumText<ParserComparisonSnapshot::State> {
  using S = ParserComparisonSnapshot::State;
  static constexpr std::array<std::pair<S, std::string_view>, 6> entries{{
      {S::waitingForTouch, "waitingForTouch"},
      {S::observing, "observing"},
      {S::inconclusive, "inconclusive"},
      {S::oneStrategyObserved, "oneStrategyObserved"},
      {S::ambiguous, "ambiguous"},
      {S::invalidInput, "invalidInput"},
  }};
};

template <>
struct EnumText<ParserComparisonSnapshot::Strategy> {
  using S = ParserComparisonSnapshot::Strategy;
  static constexpr std::array<std::pair<S, std::string_view>, 6> entries{{
      {S::current, "current"},
      {S::automatic, "automatic"},
      {S::scanTime, "scanTime"},
      {S::contactCount, "contactCount"},
      {S::wchRaw, "wchRaw"},
      {S::descriptorRaw, "descriptorRaw"},
  }};
};

void to_json(json::OrderedJson& out, const ParserComparisonSnapshot::RawStatistics& statistics);
void to_json(json::OrderedJson& out, const ParserComparisonSnapshot& snapshot);

}  // namespace orvelo
