// The setup wizard is driven by frames of a touchscreen (any coordinates, tips and contact ids),
// by the device layer's late or repeated reports and by the user's answers, in any order. The
// input is read as a run header (flags byte: multi-touch, single-touch only, candidate count;
// then per candidate: report ID, payload length and bytes) followed by one operation per byte,
// each reading its own arguments: epochs from a pool of four (or absent), times that advance or
// jump to negative, infinite or NaN values, frames of up to five points.
//
// Whatever the order, no call may crash; a report to write exists only in awaitingMultiTouch and
// is exactly the bytes of the candidate its in-range index names; an awaited index is in range of
// the run's candidates; the wizard never enters the step only the coordinator publishes; an end
// is left only by retry; a proven trial holds its proof, and a winning report is one of the run's
// candidates.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "support/FuzzInput.h"
#include "wizard/TouchSetupOfferPolicy.h"
#include "wizard/TouchSetupWizard.h"

namespace {

using namespace orvelo;
using Reader = fuzzing::ByteReader;
using Step = TouchSetupWizard::Step;
using Kind = Step::Kind;
using Bytes = std::vector<std::uint8_t>;

struct Pools {
  std::array<Uuid, 4> epochs{Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
  std::array<Uuid, 2> attachments{Uuid::random(), Uuid::random()};
  double now = 1.0;

  std::optional<Uuid> optionalEpoch(Reader& in) {
    const auto choice = in.byte() % 5;
    if (choice == 4) return std::nullopt;
    return epochs[choice];
  }
  const Uuid& epoch(Reader& in) { return epochs[in.byte() % 4]; }

  // Mostly a clock that moves forward in small steps; sometimes a time no clock gives.
  double time(Reader& in) {
    const std::uint8_t choice = in.byte();
    switch (choice % 16) {
      case 0: return -1.0;
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return std::numeric_limits<double>::quiet_NaN();
      case 4: return std::numeric_limits<double>::max();
      case 5: return now;  // the same instant again
      default:
        now += (choice >> 4) * 0.03 + 0.01;
        return now;
    }
  }
};

TouchFrame readFrame(Reader& in) {
  TouchFrame frame;
  const std::size_t count = in.byte() % 6;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t head = in.byte();
    const bool tip = (head & 0x80) == 0;  // mostly active contacts, as the coordinator passes them
    const auto id = static_cast<std::uint8_t>(head % 4);
    const std::uint16_t x = in.u16();
    const std::uint16_t y = in.u16();
    frame.emplace_back(tip, id, x, y);
  }
  return frame;
}

ActivationCandidate readCandidate(Reader& in) {
  ActivationCandidate candidate;
  candidate.reportID = in.byte() % 4;
  const auto payload = in.bytes(in.byte() % 4);
  candidate.payload.assign(payload.begin(), payload.end());
  return candidate;
}

ModeCandidateSequence::Continuation readContinuation(Reader& in, Pools& pools, const TouchSetupWizard& wizard) {
  const std::uint8_t choice = in.byte();
  ModeCandidateSequence::Continuation continuation{
      ModeCandidateSequence::Scope{pools.attachments[choice & 1], "00", std::nullopt, std::nullopt},
      pools.epoch(in), pools.epoch(in), FeatureModePlan{}};
  // The run's own first candidate, or another one.
  if ((choice & 2) && !wizard.candidates().empty()) {
    continuation.plan.candidate = wizard.candidates().front();
  } else {
    continuation.plan.candidate = readCandidate(in);
  }
  continuation.plan.updatedWireReport = continuation.plan.candidate.reportBytes();
  return continuation;
}

bool isEnd(Kind kind) {
  switch (kind) {
    case Kind::success:
    case Kind::singleTouchSuccess:
    case Kind::resultUnconfirmed:
    case Kind::submissionFailed:
    case Kind::needsManualProfile:
      return true;
    case Kind::intro:
    case Kind::awaitingMultiTouch:
    case Kind::checkingCurrentMultitouch:
    case Kind::observationPaused:
    case Kind::targetDisplayUnavailable:
    case Kind::confirmSingle:
      return false;
  }
  return false;
}

bool isCandidate(const TouchSetupWizard& wizard, const Bytes& bytes) {
  return std::any_of(wizard.candidates().begin(), wizard.candidates().end(),
                     [&](const ActivationCandidate& candidate) { return candidate.reportBytes() == bytes; });
}

void checkInvariants(const TouchSetupWizard& wizard) {
  const auto& step = wizard.step();
  const auto count = static_cast<std::int64_t>(wizard.candidates().size());
  if (step.kind() == Kind::targetDisplayUnavailable) __builtin_trap();

  const auto toSend = wizard.activationToSend();
  const auto* awaiting = step.get<Step::AwaitingMultiTouch>();
  if (awaiting) {
    if (awaiting->candidateIndex < 0 || awaiting->candidateIndex >= count) __builtin_trap();
    if (awaiting->totalCandidates != count) __builtin_trap();
  }
  if (toSend) {
    if (!awaiting || wizard.submittedEpoch()) __builtin_trap();
    if (*toSend != wizard.candidates()[static_cast<std::size_t>(awaiting->candidateIndex)].reportBytes()) {
      __builtin_trap();
    }
  }
  if (wizard.winningActivation() && !isCandidate(wizard, *wizard.winningActivation())) __builtin_trap();
  if (const auto* success = step.get<Step::Success>()) {
    if (success->activationBytes && success->activationBytes != wizard.winningActivation()) __builtin_trap();
  }
  const auto& trial = wizard.trial();
  if (trial.state() == AdaptationTrial::State::verifiedForSession && !trial.verifier.verified()) __builtin_trap();
  if (trial.state() != AdaptationTrial::State::idle && !trial.token()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  Pools pools;
  const std::uint8_t flags = in.byte();
  std::vector<ActivationCandidate> candidates;
  for (std::size_t i = 0, n = (flags >> 2) % 4; i < n; ++i) candidates.push_back(readCandidate(in));
  auto wizard = TouchSetupWizard::create(flags & 1, candidates, flags & 2);
  checkInvariants(*wizard);

  while (!in.rest.empty()) {
    const std::uint8_t op = in.byte();
    const Step before = wizard->step();
    bool retried = false;
    switch (op % 32) {
      case 0: {
        const std::uint8_t bits = in.byte();
        wizard->begin(bits & 1, bits & 2);
        break;
      }
      case 1:
        wizard->retry();
        retried = true;
        break;
      case 2:
      case 3:
      case 4:
      case 5: {  // frames are most of a real run
        const auto epoch = pools.optionalEpoch(in);
        const auto frame = readFrame(in);
        wizard->observe(frame, epoch, pools.time(in));
        break;
      }
      case 6:
        wizard->reuseVerifiedInput(pools.epoch(in), in.byte() & 1);
        break;
      case 7:
        wizard->finishConfirm(pools.optionalEpoch(in));
        break;
      case 8:
        wizard->recoverMissingTouch(in.byte() & 1);
        break;
      case 9:
        (void)wizard->endIncompleteInputCheck();
        break;
      case 10:
        (void)wizard->endWithManualProfile();
        break;
      case 11:
        wizard->acceptVerifiedCurrentMultitouch(pools.epoch(in));
        break;
      case 12:
        wizard->recheckCurrentMultitouch(pools.epoch(in));
        break;
      case 13:
        wizard->finishCurrentMultitouchCheck(pools.optionalEpoch(in));
        break;
      case 14:
        wizard->tryAnotherMode(pools.optionalEpoch(in));
        break;
      case 15:
        wizard->reportCurrentMultitouchNoResponse();
        break;
      case 16:
      case 17: {
        const std::uint8_t kind = in.byte();
        std::optional<ActivationSendResult> result;
        if (kind % 3 == 1) result = ActivationSendResult::submitted();
        if (kind % 3 == 2) result = ActivationSendResult::failed(-static_cast<std::int32_t>(kind));
        const auto epoch = pools.optionalEpoch(in);
        wizard->candidateSubmitted(result, epoch, pools.time(in));
        break;
      }
      case 18:
        wizard->captureReleased();
        break;
      case 19:
        wizard->reportNoMultitouch();
        break;
      case 20: {
        const auto epoch = pools.optionalEpoch(in);
        wizard->resumeObservation(epoch, pools.time(in));
        break;
      }
      case 21:
        wizard->expirePausedObservation(in.byte() & 1);
        break;
      case 22:
        wizard->resetForContinuation(readContinuation(in, pools, *wizard));
        break;
      case 23:
        (void)wizard->prepareNextMode(readContinuation(in, pools, *wizard));
        break;
      case 24: {
        const auto continuation = readContinuation(in, pools, *wizard);
        (void)wizard->prepareRestoredAlternative(continuation, pools.optionalEpoch(in));
        break;
      }
      case 25:
        wizard->endRestoredAlternativeRequest(in.byte() & 1);
        break;
      case 26:
        wizard->refreshPreparedMode(readContinuation(in, pools, *wizard));
        break;
      case 27: {
        const Uuid epoch = pools.epoch(in);
        const auto idle = pools.optionalEpoch(in);
        (void)wizard->prepareNextModeSubmission(epoch, idle, in.byte() & 1);
        break;
      }
      case 28:
        wizard->endPreparedModeWithoutInput();
        break;
      case 29:
        wizard->recoverMissingTouchBeforeDisplaySelection();
        break;
      case 30: {
        const std::uint8_t choice = in.byte();
        Bytes bytes = (choice & 1) && !wizard->candidates().empty() ? wizard->candidates().front().reportBytes()
                                                                    : readCandidate(in).reportBytes();
        (void)wizard->resumeModePreparation(bytes);
        break;
      }
      default: {
        const auto epoch = pools.optionalEpoch(in);
        (void)wizard->canContinueFromInputCheck();
        (void)wizard->canContinueFromInputCheck(epoch);
        (void)wizard->singleTrackingConfirmed();
        (void)wizard->canEndIncompleteInputCheck();
        (void)wizard->canRecoverMissingTouch();
        (void)wizard->isPreparingNextMode();
        (void)wizard->canReportNoMultitouch();
        (void)wizard->canPrepareRestoredAlternative();
        (void)TouchSetupOfferPolicy::modeOffer(pools.epochs[0], epoch, pools.optionalEpoch(in));
        break;
      }
    }
    if (isEnd(before.kind()) && !retried && !(wizard->step() == before)) __builtin_trap();
    checkInvariants(*wizard);
  }
  return 0;
}
