#pragma once
// Pure rules over activation results: the connection mode an attempt's outcome leaves behind, the
// one mode that stands for all connections, whose diagnostics to show, and whether the setup
// wizard's committed bytes may be remembered as learned. No state; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "activation/ActivationAttemptEngine.h"
#include "activation/ActivationCandidate.h"
#include "activation/ActivationSendResult.h"
#include "activation/ConnectionMode.h"

namespace orvelo {

struct ActivationOutcomePolicy {
  // What an outcome does to its connection. `persist` is false in every rule today: an
  // unattended attempt never teaches a command.
  struct Decision {
    ConnectionMode mode = ConnectionMode::singlePointMouse;
    bool provisional = false;  // the mode rests on a submitted report, not on observed input
    bool persist = false;
    friend bool operator==(const Decision&, const Decision&) = default;
  };

  // 0 is `submitted`; any other status is a failure with that status.
  static ActivationSendResult mapSendStatus(std::int32_t status);

  // None: singlePointMouse. One: that mode, diagnostics included. Several: fullDigitizer only
  // when every one is, else singlePointMouse.
  static ConnectionMode aggregateMode(std::span<const ConnectionMode> modes);

  // The key with the largest ordinal (ordinals are unique); nothing for an empty map.
  template <class Key>
  static std::optional<Key> selectDiagnosticKey(const std::map<Key, std::uint64_t>& connectOrdinals) {
    std::optional<Key> best;
    std::uint64_t bestOrdinal = 0;
    for (const auto& [key, ordinal] : connectOrdinals) {
      if (!best || ordinal > bestOrdinal) {
        best = key;
        bestOrdinal = ordinal;
      }
    }
    return best;
  }

  // The mode an attempt leaves its connection in. `source` is where the connection's last
  // submitted report came from: an inconclusive window after bytes made for this very device
  // (its profile or its own learned record) keeps multi-touch provisionally; after anything
  // else the connection falls back to a single point.
  static Decision decide(const ActivationAttemptEngine::Result::Outcome& outcome,
                         std::optional<ActivationCandidate::Source> source);

  // True exactly when the committed bytes are present and not empty, the target is known and is
  // the sole connected device, and the wizard's last application was to that target, with those
  // bytes, and submitted.
  template <class Key>
  static bool wizardCommitShouldPersist(const std::optional<std::vector<std::uint8_t>>& committedBytes,
                                        const std::optional<Key>& targetKey, bool targetIsSoleConnectedDevice,
                                        const std::optional<Key>& lastApplicationKey,
                                        const std::optional<std::vector<std::uint8_t>>& lastApplicationBytes,
                                        const std::optional<ActivationSendResult>& lastApplicationResult) {
    return committedBytes && !committedBytes->empty() && targetKey && targetIsSoleConnectedDevice &&
           lastApplicationKey && *lastApplicationKey == *targetKey && lastApplicationBytes &&
           *lastApplicationBytes == *committedBytes && lastApplicationResult && lastApplicationResult->isSubmitted();
  }
};

}  // namespace orvelo
