#pragma once
// An activation runtime over integer keys and a four-field diagnostic record, with a scripted
// transport, a recording learned-device store and mode announcements, and one manual scheduler
// per attempt session. Main thread only, no sleeps.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "activation/ActivationRuntime.h"
#include "ports/HidDevice.h"
#include "support/ManualFlushScheduler.h"

namespace orvelo {
// Readable failure messages.
inline void PrintTo(ConnectionMode mode, std::ostream* os) { *os << toString(mode); }
}  // namespace orvelo

namespace orvelo::testing_runtime {

// The four fields the runtime writes; the device layer's record has many more.
struct Diagnostic {
  ConnectionMode connectionMode = ConnectionMode::singlePointMouse;
  std::vector<std::string> activationLog;
  std::optional<ModeVerification> modeVerification;
  std::optional<ModePreferenceEvidence> modePreference;
};

using Runtime = ActivationRuntime<int, Diagnostic>;
using Bytes = std::vector<std::uint8_t>;
using Source = ActivationCandidate::Source;

// Words for a status as the device layer would give them: the status's name, or its number.
inline std::string describeStatus(std::int32_t status) {
  for (const auto s : allCases<HidStatus>()) {
    if (statusCode(s) == status) return std::string(toString(s));
  }
  return "status " + std::to_string(status);
}

struct RuntimeHarness {
  std::vector<std::shared_ptr<ManualFlushScheduler>> schedulers;  // one per attempt, in order
  std::vector<std::pair<int, Bytes>> sent;                        // every transport call
  std::deque<ActivationSendResult> answers;  // the transport's next answers; submitted when empty
  std::vector<std::tuple<std::int64_t, std::int64_t, Bytes>> learned;
  std::vector<ConnectionMode> announced;

  std::shared_ptr<ActivationSessionRegistry<int>> registry =
      ActivationSessionRegistry<int>::create([this]() -> std::shared_ptr<FlushScheduler> {
        schedulers.push_back(std::make_shared<ManualFlushScheduler>());
        return schedulers.back();
      });

  std::shared_ptr<Runtime> runtime = Runtime::create(
      registry,
      [this](const int& key, std::span<const std::uint8_t> report) {
        sent.emplace_back(key, Bytes(report.begin(), report.end()));
        if (answers.empty()) return ActivationSendResult::submitted();
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
      },
      [this](std::int64_t vid, std::int64_t pid, std::span<const std::uint8_t> bytes) {
        learned.emplace_back(vid, pid, Bytes(bytes.begin(), bytes.end()));
      },
      describeStatus, [this](ConnectionMode mode) { announced.push_back(mode); });

  // Admits a connection as the device layer does, with one first log line and a diagnostic
  // record, then lets the runtime recompute the aggregate.
  void admit(int key, ConnectionMode mode, std::optional<Runtime::Identity> identity = Runtime::Identity{0x1234, 0x5678},
             bool withDiagnostic = true) {
    Runtime::State state;
    state.identity = identity;
    state.mode = mode;
    state.activationLog = {"Connected"};
    if (withDiagnostic) state.diagnostic = Diagnostic{mode, state.activationLog, std::nullopt, std::nullopt};
    runtime->admit(key, std::move(state));
    runtime->activate(key, {});
  }

  const Runtime::State& state(int key) const {
    const auto* s = runtime->state(key);
    EXPECT_NE(s, nullptr) << "no state for key " << key;
    static const Runtime::State none;
    return s ? *s : none;
  }

  const std::vector<std::string>& log(int key) const { return state(key).activationLog; }

  // The diagnostic record mirrors the state's mode and log.
  void expectMirrored(int key) const {
    const auto& s = state(key);
    ASSERT_TRUE(s.diagnostic.has_value());
    EXPECT_EQ(s.diagnostic->connectionMode, s.mode);
    EXPECT_EQ(s.diagnostic->activationLog, s.activationLog);
  }
};

}  // namespace orvelo::testing_runtime
