// The capture policy's core as a value: inputs in, the answer and the decision out.

#include <gtest/gtest.h>

#include <vector>

#include "coordinator/CapturePolicy.h"

namespace orvelo {
namespace {

// Each case starts from the all-open inputs and changes a few fields; the decision is capture only
// while trust and gestures are on and neither pause nor input blocking is set, and calibration or
// the touch check never turn capture into release.
TEST(CapturePolicy, EveryGateMustBeOpenAndTheSessionsNeverWithdrawCapture) {
  struct Case {
    const char* name;
    CapturePolicy::Inputs inputs;
    CapturePolicy::Decision expected;
  };
  // The baseline is trusted with gestures enabled and every other input left at its default; the
  // "nothing open" case shows that the defaults alone give release.
  constexpr CapturePolicy::Inputs open{.accessibilityTrusted = true, .gesturesEnabled = true};
  // Copies `open`, applies the lambda to the copy and returns it, so each case differs from the
  // baseline only in what its lambda sets.
  const auto with = [&](auto change) {
    auto inputs = open;
    change(inputs);
    return inputs;
  };
  const std::vector<Case> cases = {
      {"every gate open", open, CapturePolicy::Decision::capture},
      {"calibrating and checking", with([](auto& i) { i.calibrationActive = i.touchCheckActive = true; }),
       CapturePolicy::Decision::capture},
      {"untrusted", with([](auto& i) { i.accessibilityTrusted = false; }), CapturePolicy::Decision::release},
      {"gestures off", with([](auto& i) { i.gesturesEnabled = false; }), CapturePolicy::Decision::release},
      {"paused", with([](auto& i) { i.paused = true; }), CapturePolicy::Decision::release},
      {"input blocked", with([](auto& i) { i.inputMonitoringBlocked = true; }), CapturePolicy::Decision::release},
      {"input blocked while calibrating", with([](auto& i) { i.inputMonitoringBlocked = i.calibrationActive = true; }),
       CapturePolicy::Decision::release},
      {"nothing open", CapturePolicy::Inputs{}, CapturePolicy::Decision::release},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const auto answer = CapturePolicy::answer(test.inputs);
    EXPECT_EQ(CapturePolicy::decide(answer), test.expected);
    // The policy flag must agree with `decide`: it is true for exactly the cases that expect
    // capture.
    EXPECT_EQ(answer.captureAllowedByPolicy, test.expected == CapturePolicy::Decision::capture);
    // The support report shows each input where it was given.
    EXPECT_EQ(answer.runtimeAccessibilityTrusted, test.inputs.accessibilityTrusted);
    EXPECT_EQ(answer.gesturesEnabled, test.inputs.gesturesEnabled);
    EXPECT_EQ(answer.paused, test.inputs.paused);
    EXPECT_EQ(answer.inputMonitoringBlocked, test.inputs.inputMonitoringBlocked);
    EXPECT_EQ(answer.calibrationActive, test.inputs.calibrationActive);
    EXPECT_EQ(answer.touchCheckActive, test.inputs.touchCheckActive);
  }
}

}  // namespace
}  // namespace orvelo
