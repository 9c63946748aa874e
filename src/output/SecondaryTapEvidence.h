#pragma once
// What a two-finger tap's secondary click was anchored to and what the contact sequence did
// before it, kept for the support report.
//
// Encodable: JSON keys are the field names, the anchor is written as its text, an unknown
// optional is left out. Main thread only, like the event injector that fills them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"

namespace orvelo {

struct SecondaryTapAttempt {
  enum class Anchor {
    pointerAtContact,        // the cursor where it was when the contact sequence began
    completedPrimaryAction,  // where the last tap, click or drag of the sequence completed
    currentPointer,          // the cursor, for a tap outside any contact sequence
    mappedTouchFallback,     // the tap position itself, clamped to the target display
  };

  Anchor anchor = Anchor::mappedTouchFallback;
  std::int64_t primaryPresses = 0;      // primary-button presses posted in this contact sequence
  std::int64_t dragUpdates = 0;         // drag events posted in this contact sequence
  std::int64_t provisionalMoves = 0;    // pointer moves made while the sequence was undecided
  std::int64_t pointerRestorations = 0;  // times the cursor was put back at the anchor
  // The cursor at sequence start was exactly at the last primary action (unknown: there was none).
  std::optional<bool> beganAtLastPrimaryAction;
  bool cursorAlignedBeforeSubmission = false;  // the cursor was exactly at the click just before it
  // The real primary button was held just before the click (unknown without the system's input).
  std::optional<bool> nativePrimaryButtonDownBeforeSubmission;

  friend bool operator==(const SecondaryTapAttempt&, const SecondaryTapAttempt&) = default;
};

struct SecondaryTapEvidence {
  static constexpr std::size_t kRecentLimit = 8;

  std::int64_t menuSubmissions = 0;  // secondary clicks posted by two-finger taps since launch
  std::vector<SecondaryTapAttempt> recentAttempts;  // at most 8, oldest first

  // Counts the submission and keeps the attempt among the recent ones, dropping the oldest.
  void record(const SecondaryTapAttempt& attempt);

  friend bool operator==(const SecondaryTapEvidence&, const SecondaryTapEvidence&) = default;
};

template <>
struct EnumText<SecondaryTapAttempt::Anchor> {
  using A = SecondaryTapAttempt::Anchor;
  static constexpr std::array<std::pair<A, std::string_view>, 4> entries{{
      {A::pointerAtContact, "pointerAtContact"},
      {A::completedPrimaryAction, "completedPrimaryAction"},
      {A::currentPointer, "currentPointer"},
      {A::mappedTouchFallback, "mappedTouchFallback"},
  }};
};

void to_json(nlohmann::json& json, const SecondaryTapAttempt& attempt);
void to_json(nlohmann::json& json, const SecondaryTapEvidence& evidence);

}  // namespace orvelo
