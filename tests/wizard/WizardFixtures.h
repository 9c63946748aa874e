#pragma once
// Frames, candidates and scripted runs for the setup wizard's tests, and the friend that takes
// snapshots of a wizard's whole state.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "wizard/TouchSetupWizard.h"

namespace orvelo {

// Gives tests a copy of every stored field, so that a refused call can be shown to change nothing.
struct TouchSetupWizardTestAccess {
  static TouchSetupWizard snapshot(const TouchSetupWizard& wizard) { return wizard; }
  static bool same(const TouchSetupWizard& a, const TouchSetupWizard& b) { return a == b; }
  // Equal but for the generation and the time fields a trial reset keeps.
  static bool sameRunState(const TouchSetupWizard& a, TouchSetupWizard b) {
    b.generation_ = a.generation_;
    if (a.trial_.state() != AdaptationTrial::State::idle || b.trial_.state() != AdaptationTrial::State::idle) {
      return false;
    }
    b.trial_ = a.trial_;
    return a == b;
  }
  static std::string extraContactRetry(const TouchSetupWizard& wizard) {
    switch (wizard.extraContactRetry_) {
      case TouchSetupWizard::ExtraContactRetry::available: return "available";
      case TouchSetupWizard::ExtraContactRetry::waitingForRelease: return "waitingForRelease";
      case TouchSetupWizard::ExtraContactRetry::used: return "used";
    }
    return "?";
  }
};

inline void PrintTo(const TouchSetupWizardStep& step, std::ostream* out) {
  *out << toString(step);
  if (const auto* awaiting = step.get<TouchSetupWizardStep::AwaitingMultiTouch>()) {
    *out << "(" << awaiting->candidateIndex << ", " << awaiting->totalCandidates << ")";
  }
  if (const auto* success = step.get<TouchSetupWizardStep::Success>()) {
    *out << (success->activationBytes ? "(bytes)" : "(absent)");
  }
}

namespace wizardtest {

using Step = TouchSetupWizard::Step;
using Bytes = std::vector<std::uint8_t>;
using Access = TouchSetupWizardTestAccess;

inline TouchFrame up() { return {}; }
inline TouchFrame one(std::uint16_t x, std::uint16_t y = 1000) { return {TouchPoint(true, 1, x, y)}; }
inline TouchFrame two(std::uint16_t x1, std::uint16_t x2) {
  return {TouchPoint(true, 1, x1, 1000), TouchPoint(true, 2, x2, 5000)};
}
inline TouchFrame three() {
  return {TouchPoint(true, 1, 1000, 1000), TouchPoint(true, 2, 5000, 5000), TouchPoint(true, 3, 9000, 9000)};
}
// All up, each of two fingers moves once while the other holds still, all up again: the frames
// that prove two independent contacts.
inline std::vector<TouchFrame> independentPair() {
  return {up(), two(1000, 5000), two(2000, 5000), two(2000, 6000), up()};
}
// One finger swept `sweep` units along x over `frames` frames (not lifted).
inline std::vector<TouchFrame> swipe(std::uint16_t sweep, int frames = 5) {
  std::vector<TouchFrame> out;
  for (int i = 0; i < frames; ++i) {
    out.push_back(one(static_cast<std::uint16_t>(1000 + (frames > 1 ? sweep * i / (frames - 1) : 0))));
  }
  return out;
}
// A completed single-finger check: a 3000-unit swipe, then the lift.
inline std::vector<TouchFrame> singleFingerCheck() {
  auto frames = swipe(3000);
  frames.push_back(up());
  return frames;
}

inline ActivationCandidate candidate(std::uint8_t reportID, Bytes payload) {
  return ActivationCandidate{reportID, std::move(payload), ActivationCandidate::Source::descriptorField};
}
inline const ActivationCandidate kFirst = candidate(3, {0x02, 0x00});
inline const ActivationCandidate kSecond = candidate(3, {0x03, 0x00});

inline ModeCandidateSequence::Continuation continuation(const ActivationCandidate& next, const Uuid& previous,
                                                        const Uuid& input, const Uuid& attachment = Uuid()) {
  FeatureModePlan plan;
  plan.candidate = next;
  plan.originalWireReport = {3, 0x00, 0x00};
  plan.updatedWireReport = next.reportBytes();
  return {ModeCandidateSequence::Scope{attachment, "ab", 0, std::nullopt}, previous, input, plan};
}

// Feeds frames one after another, 10 ms apart from `at`; answers the time after the last frame.
inline double feed(TouchSetupWizard& wizard, const std::vector<TouchFrame>& frames, const std::optional<Uuid>& epoch,
                   double at = 1.0) {
  for (const auto& frame : frames) {
    wizard.observe(frame, epoch, at);
    at += 0.01;
  }
  return at;
}

// Scripted runs up to a candidate waiting to be written.
enum class TrialStart {
  modeFirst,      // begin without reading input first: the first candidate at once
  readingFirst,   // input read first, no multi-touch on the mode in force, "try another mode"
  beforeDisplay,  // input read first, no touch arrived, a mode tried before the display is chosen
};

inline std::shared_ptr<TouchSetupWizard> runToTrial(TrialStart start, const Uuid& inputEpoch,
                                                    std::vector<ActivationCandidate> candidates = {kFirst, kSecond}) {
  auto wizard = TouchSetupWizard::create(false, std::move(candidates), false);
  switch (start) {
    case TrialStart::modeFirst:
      wizard->begin(false, false);
      break;
    case TrialStart::readingFirst:
      wizard->begin(true, false);
      feed(*wizard, singleFingerCheck(), inputEpoch);
      wizard->finishConfirm(inputEpoch);
      wizard->tryAnotherMode(inputEpoch);
      break;
    case TrialStart::beforeDisplay:
      wizard->begin(true, false);
      wizard->recoverMissingTouchBeforeDisplaySelection();
      break;
  }
  EXPECT_EQ(wizard->step(), Step::awaitingMultiTouch(0, static_cast<std::int64_t>(wizard->candidates().size())));
  return wizard;
}

}  // namespace wizardtest
}  // namespace orvelo
