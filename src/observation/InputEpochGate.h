#pragma once
// The input epoch of one touchscreen connection: the stretch of input between two resets (a
// connection, a Device Mode write or restore, a guided restart, a wake). Delayed work captures
// `generation()` and acts only while it is unchanged; input stamped before `minimumTimestamp()`
// belongs to an earlier epoch and is dropped as stale.
//
// Timestamps are HID report timestamps in host ticks. Owned by the connection's
// InputStreamObservation, which alone begins epochs; main thread only.

#include <cstdint>

#include "foundation/Uuid.h"

namespace orvelo {

class InputStreamObservation;

class InputEpochGate final {
 public:
  InputEpochGate() = default;
  InputEpochGate(const InputEpochGate&) = delete;
  InputEpochGate& operator=(const InputEpochGate&) = delete;

  // The admission rule every input path applies: an arrival is stale when the minimum is not 0
  // and its timestamp is below it (unsigned comparison; exactly at the minimum is admitted). A
  // stale arrival is counted once in `rejected()`, saturating, and the answer is false.
  bool admit(std::uint64_t timestamp) {
    if (minimumTimestamp_ != 0 && timestamp < minimumTimestamp_) [[unlikely]] return reject();
    return true;
  }

  const Uuid& generation() const { return generation_; }
  std::uint64_t minimumTimestamp() const { return minimumTimestamp_; }
  // Stale arrivals rejected in the current epoch.
  std::uint64_t rejected() const { return rejected_; }

 private:
  friend class InputStreamObservation;

  // Counts a stale arrival; false.
  bool reject();
  // A new generation, a minimum that never moves backwards, and no rejections yet.
  void begin(std::uint64_t at);

  Uuid generation_ = Uuid::random();
  std::uint64_t minimumTimestamp_ = 0;
  std::uint64_t rejected_ = 0;
};

}  // namespace orvelo
