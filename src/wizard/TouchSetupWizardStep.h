#pragma once
// The published position of a guided touch setup run (TouchSetupWizard::Step). The coordinator
// reads it after every call into the wizard and shows it in the setup window; only the wizard
// moves it, except for the two ends the coordinator may impose through the wizard's own
// operations. Two steps are equal when they are the same case with the same payload. A value;
// main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

class TouchSetupWizardStep {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // Not begun.
  struct Intro {
    bool isMultiTouch = false;  // the touchscreen was known to work multi-touch when the run began
    friend bool operator==(const Intro&, const Intro&) = default;
  };
  // A mode candidate is to be written, or was written and its observation runs.
  struct AwaitingMultiTouch {
    std::int64_t candidateIndex = 0;
    std::int64_t totalCandidates = 0;
    friend bool operator==(const AwaitingMultiTouch&, const AwaitingMultiTouch&) = default;
  };
  // Multi-touch proven (an end).
  struct Success {
    // Report ID and payload of the winning candidate; absent when the mode in force already worked.
    std::optional<Bytes> activationBytes;
    friend bool operator==(const Success&, const Success&) = default;
  };
  // Two-finger check on the mode currently in force.
  struct CheckingCurrentMultitouch {
    friend bool operator==(const CheckingCurrentMultitouch&, const CheckingCurrentMultitouch&) = default;
  };
  // A candidate's observation stopped without proof; it may be resumed once, unless the capture
  // was lost or the user reported no response.
  struct ObservationPaused {
    friend bool operator==(const ObservationPaused&, const ObservationPaused&) = default;
  };
  // Writing the candidate failed (an end).
  struct SubmissionFailed {
    friend bool operator==(const SubmissionFailed&, const SubmissionFailed&) = default;
  };
  // The touchscreen's display is gone. Published by the coordinator in place of the wizard's own
  // step; the wizard never enters it.
  struct TargetDisplayUnavailable {
    friend bool operator==(const TargetDisplayUnavailable&, const TargetDisplayUnavailable&) = default;
  };
  // The run ended without proof of multi-touch (an end).
  struct ResultUnconfirmed {
    friend bool operator==(const ResultUnconfirmed&, const ResultUnconfirmed&) = default;
  };
  // The single-finger input check runs.
  struct ConfirmSingle {
    friend bool operator==(const ConfirmSingle&, const ConfirmSingle&) = default;
  };
  // Single-finger input works; multi-touch not proven (an end).
  struct SingleTouchSuccess {
    friend bool operator==(const SingleTouchSuccess&, const SingleTouchSuccess&) = default;
  };
  // No candidate left to try (an end).
  struct NeedsManualProfile {
    friend bool operator==(const NeedsManualProfile&, const NeedsManualProfile&) = default;
  };

  using Value = std::variant<Intro, AwaitingMultiTouch, Success, CheckingCurrentMultitouch, ObservationPaused,
                             SubmissionFailed, TargetDisplayUnavailable, ResultUnconfirmed, ConfirmSingle,
                             SingleTouchSuccess, NeedsManualProfile>;

  // The cases, in the order of Value's alternatives.
  enum class Kind {
    intro,
    awaitingMultiTouch,
    success,
    checkingCurrentMultitouch,
    observationPaused,
    submissionFailed,
    targetDisplayUnavailable,
    resultUnconfirmed,
    confirmSingle,
    singleTouchSuccess,
    needsManualProfile,
  };

  explicit TouchSetupWizardStep(Value value) : value_(std::move(value)) {}

  static TouchSetupWizardStep intro(bool isMultiTouch) { return TouchSetupWizardStep(Intro{isMultiTouch}); }
  static TouchSetupWizardStep awaitingMultiTouch(std::int64_t candidateIndex, std::int64_t totalCandidates) {
    return TouchSetupWizardStep(AwaitingMultiTouch{candidateIndex, totalCandidates});
  }
  static TouchSetupWizardStep success(std::optional<Bytes> activationBytes) {
    return TouchSetupWizardStep(Success{std::move(activationBytes)});
  }
  static TouchSetupWizardStep checkingCurrentMultitouch() { return TouchSetupWizardStep(CheckingCurrentMultitouch{}); }
  static TouchSetupWizardStep observationPaused() { return TouchSetupWizardStep(ObservationPaused{}); }
  static TouchSetupWizardStep submissionFailed() { return TouchSetupWizardStep(SubmissionFailed{}); }
  static TouchSetupWizardStep targetDisplayUnavailable() { return TouchSetupWizardStep(TargetDisplayUnavailable{}); }
  static TouchSetupWizardStep resultUnconfirmed() { return TouchSetupWizardStep(ResultUnconfirmed{}); }
  static TouchSetupWizardStep confirmSingle() { return TouchSetupWizardStep(ConfirmSingle{}); }
  static TouchSetupWizardStep singleTouchSuccess() { return TouchSetupWizardStep(SingleTouchSuccess{}); }
  static TouchSetupWizardStep needsManualProfile() { return TouchSetupWizardStep(NeedsManualProfile{}); }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }
  // The payload of case T, or null for another case.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  friend bool operator==(const TouchSetupWizardStep&, const TouchSetupWizardStep&) = default;

 private:
  Value value_;
};

template <>
struct EnumText<TouchSetupWizardStep::Kind> {
  using K = TouchSetupWizardStep::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 11> entries{{
      {K::intro, "intro"},
      {K::awaitingMultiTouch, "awaitingMultiTouch"},
      {K::success, "success"},
      {K::checkingCurrentMultitouch, "checkingCurrentMultitouch"},
      {K::observationPaused, "observationPaused"},
      {K::submissionFailed, "submissionFailed"},
      {K::targetDisplayUnavailable, "targetDisplayUnavailable"},
      {K::resultUnconfirmed, "resultUnconfirmed"},
      {K::confirmSingle, "confirmSingle"},
      {K::singleTouchSuccess, "singleTouchSuccess"},
      {K::needsManualProfile, "needsManualProfile"},
  }};
};

// kind() reads the variant's index as a Kind: the two lists must stay in step.
template <TouchSetupWizardStep::Kind K, class T>
constexpr bool kTouchSetupWizardStepKindMatches =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(K), TouchSetupWizardStep::Value>, T>;
static_assert(EnumText<TouchSetupWizardStep::Kind>::entries.size() == std::variant_size_v<TouchSetupWizardStep::Value>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::intro, TouchSetupWizardStep::Intro>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::awaitingMultiTouch,
                                               TouchSetupWizardStep::AwaitingMultiTouch>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::success, TouchSetupWizardStep::Success>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::checkingCurrentMultitouch,
                                               TouchSetupWizardStep::CheckingCurrentMultitouch>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::observationPaused,
                                               TouchSetupWizardStep::ObservationPaused>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::submissionFailed,
                                               TouchSetupWizardStep::SubmissionFailed>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::targetDisplayUnavailable,
                                               TouchSetupWizardStep::TargetDisplayUnavailable>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::resultUnconfirmed,
                                               TouchSetupWizardStep::ResultUnconfirmed>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::confirmSingle,
                                               TouchSetupWizardStep::ConfirmSingle>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::singleTouchSuccess,
                                               TouchSetupWizardStep::SingleTouchSuccess>);
static_assert(kTouchSetupWizardStepKindMatches<TouchSetupWizardStep::Kind::needsManualProfile,
                                               TouchSetupWizardStep::NeedsManualProfile>);

// The case's name ("awaitingMultiTouch"); the payload is not shown.
inline std::string_view toString(const TouchSetupWizardStep& step) { return toString(step.kind()); }

}  // namespace orvelo
