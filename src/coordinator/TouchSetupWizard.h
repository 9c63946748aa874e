#pragma once
// The guided touch setup check, as far as the coordinator needs it today: the published position
// of a run. The state machine itself comes with the setup wizard; until then the coordinator
// holds no wizard object and only publishes steps it is told to.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace orvelo {

class TouchSetupWizard {
 public:
  // Where a run stands; compared by case and payload.
  struct Step {
    // Not begun.
    struct Intro {
      bool isMultiTouch = false;
      friend bool operator==(const Intro&, const Intro&) = default;
    };
    // A mode candidate is to be written, or was written and is observed (`candidateIndex` of
    // `totalCandidates`).
    struct AwaitingMultiTouch {
      std::int64_t candidateIndex = 0;
      std::int64_t totalCandidates = 0;
      friend bool operator==(const AwaitingMultiTouch&, const AwaitingMultiTouch&) = default;
    };
    // Multi-touch proven; the winning candidate's bytes, none when the mode in force already worked.
    struct Success {
      std::optional<std::vector<std::uint8_t>> activationBytes;
      friend bool operator==(const Success&, const Success&) = default;
    };
    // Two-finger check on the mode currently in force.
    struct CheckingCurrentMultitouch {
      friend bool operator==(const CheckingCurrentMultitouch&, const CheckingCurrentMultitouch&) = default;
    };
    // A candidate's observation stopped without proof.
    struct ObservationPaused {
      friend bool operator==(const ObservationPaused&, const ObservationPaused&) = default;
    };
    // Writing the candidate failed.
    struct SubmissionFailed {
      friend bool operator==(const SubmissionFailed&, const SubmissionFailed&) = default;
    };
    // The touchscreen's display is unavailable; published by the coordinator in place of the
    // run's own step, never entered by the run.
    struct TargetDisplayUnavailable {
      friend bool operator==(const TargetDisplayUnavailable&, const TargetDisplayUnavailable&) = default;
    };
    // The run ended without proof of multi-touch.
    struct ResultUnconfirmed {
      friend bool operator==(const ResultUnconfirmed&, const ResultUnconfirmed&) = default;
    };
    // The single-finger input check runs.
    struct ConfirmSingle {
      friend bool operator==(const ConfirmSingle&, const ConfirmSingle&) = default;
    };
    // Single-finger input works; multi-touch not proven.
    struct SingleTouchSuccess {
      friend bool operator==(const SingleTouchSuccess&, const SingleTouchSuccess&) = default;
    };
    // No candidate left to try.
    struct NeedsManualProfile {
      friend bool operator==(const NeedsManualProfile&, const NeedsManualProfile&) = default;
    };

    std::variant<Intro, AwaitingMultiTouch, Success, CheckingCurrentMultitouch, ObservationPaused, SubmissionFailed,
                 TargetDisplayUnavailable, ResultUnconfirmed, ConfirmSingle, SingleTouchSuccess, NeedsManualProfile>
        value;

    friend bool operator==(const Step&, const Step&) = default;
  };
};

}  // namespace orvelo
