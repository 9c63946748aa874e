#pragma once
// What the selection-menu checks did since the program started: counters and the last few
// outcomes, for the support report. The coordinator owns one for the life of the process and
// changes it on the main thread only; nothing is persisted. Counters saturate at the largest
// value.
//
// JSON: "selectionEnds", "checksStarted", "menusSubmitted", "evaluationSubmissions" as numbers and
// "recent" as [{"outcome", "ruleSource"}], oldest first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"
#include "interaction/TouchInteractionRules.h"

namespace orvelo {

struct TouchSelectionMenuEvidence {
  enum class Outcome {
    ruleRequired,                // no direct interaction, or no selection-menu approval for the surface
    inputMonitoringUnavailable,  // monitoring of outside input could not be installed
    pending,                     // a check started a surface probe
    submitted,                   // the menu was submitted
    submissionFailed,            // submitting the menu failed
    noConfirmedSelection,        // the surface showed no usable selection at the contact
    contextChanged,              // the context changed while checking
    probeFailed,                 // the surface probe produced nothing
    timedOut,                    // the check ran out of time
    cancelled,                   // outside input cancelled the check
    classicRequested,            // the interaction preference is classic
  };

  struct Entry {
    Outcome outcome = Outcome::ruleRequired;
    TouchInteractionRules::Source ruleSource = TouchInteractionRules::Source::none;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  static constexpr std::size_t kRecentLimit = 8;

  std::int64_t selectionEnds = 0;          // selection gestures that ended and reached the check
  std::int64_t checksStarted = 0;          // `pending` outcomes
  std::int64_t menusSubmitted = 0;         // `submitted` outcomes
  std::int64_t evaluationSubmissions = 0;  // `submitted` outcomes carried by an evaluation rule
  std::vector<Entry> recent;               // the last kRecentLimit outcomes, oldest first

  // Counts one selection gesture that ended and reached the check.
  void noteSelectionEnd();

  // Counts `outcome` and keeps it among the recent ones. Pass `none` when no rule was matched.
  void record(Outcome outcome, TouchInteractionRules::Source source);

  friend bool operator==(const TouchSelectionMenuEvidence&, const TouchSelectionMenuEvidence&) = default;
};

void to_json(nlohmann::json& json, const TouchSelectionMenuEvidence::Entry& entry);
void to_json(nlohmann::json& json, const TouchSelectionMenuEvidence& evidence);

template <>
struct EnumText<TouchSelectionMenuEvidence::Outcome> {
  using O = TouchSelectionMenuEvidence::Outcome;
  static constexpr std::array<std::pair<O, std::string_view>, 11> entries{{
      {O::ruleRequired, "ruleRequired"},
      {O::inputMonitoringUnavailable, "inputMonitoringUnavailable"},
      {O::pending, "pending"},
      {O::submitted, "submitted"},
      {O::submissionFailed, "submissionFailed"},
      {O::noConfirmedSelection, "noConfirmedSelection"},
      {O::contextChanged, "contextChanged"},
      {O::probeFailed, "probeFailed"},
      {O::timedOut, "timedOut"},
      {O::cancelled, "cancelled"},
      {O::classicRequested, "classicRequested"},
  }};
};

}  // namespace orvelo
