#pragma once
// A two-finger rotation as the maps application's own rotate commands: Option with the left or
// right arrow key, one press per rotation step (the `rotateThresholdRadians` setting), paced by
// the desktop's key-repeat interval, each key released 60 ms after its press.
//
// States: idle (no key held) → pressed (key-down posted, its key-up pending for 60 ms) → idle when
// the release fires or cancel() posts the key-up at once. No key is ever left pressed: cancel(),
// invalid input and destruction all post a pending key-up. Rotation left over below one step
// carries to the next change; whole steps beyond the one press a change may make are dropped, and
// so are steps that arrive while a key is held or before the interval has passed. The counters and
// the remainder live from one cancel() to the next (the injector cancels at every rotation start).
//
// Main thread only; the release runs on the scheduler's queue (the main queue in the
// application) and holds the backend weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "decoding/FlushScheduler.h"
#include "output/InteractionEventIdentity.h"
#include "ports/EventOutput.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class MapsRotationBackend final : public std::enable_shared_from_this<MapsRotationBackend> {
 public:
  static constexpr std::uint16_t kKeyLeftArrow = 123;
  static constexpr std::uint16_t kKeyRightArrow = 124;
  static constexpr std::int64_t kReleaseDelayMilliseconds = 60;

  // Flags for the key-up, from the created key-up event.
  using ModifierFlags = std::function<EventFlags(const SynthEvent&)>;

  struct Dependencies {
    const TouchSettings& settings;
    std::shared_ptr<EventOutput> output;
    // The backend makes its own source in this state, tagged with the process marker.
    EventSource::State sourceState = EventSource::State::hidSystem;
    // Seconds of uptime.
    std::function<double()> clock;
    // Least time between two presses, seconds (the desktop's key-repeat interval).
    std::function<double()> commandInterval;
    ModifierFlags modifierFlags{};
    std::shared_ptr<FlushScheduler> releaseScheduler;
    // Every event leaves through it, stamped with the process marker first.
    EventPoster postEvent;
  };

  static std::shared_ptr<MapsRotationBackend> make(Dependencies dependencies);
  // Cancels first, so a held key is released.
  ~MapsRotationBackend();
  MapsRotationBackend(const MapsRotationBackend&) = delete;
  MapsRotationBackend& operator=(const MapsRotationBackend&) = delete;

  // The rotation since the previous call, radians (positive turns right).
  void changed(double angle);
  void cancel();

  // Presses since the last cancel().
  std::int64_t leftPairs() const { return leftPairs_; }
  std::int64_t rightPairs() const { return rightPairs_; }
  // Radians not yet turned into a step (sign of the motion).
  double remainingAngle() const { return remainingAngle_; }
  bool isKeyHeld() const { return pendingRelease_.has_value(); }

 private:
  explicit MapsRotationBackend(Dependencies dependencies);
  void release(std::uint64_t press);

  const TouchSettings& settings_;
  std::shared_ptr<EventOutput> output_;
  std::optional<EventSource> source_;
  EventPoster postEvent_;
  std::function<double()> clock_;
  std::function<double()> commandInterval_;
  ModifierFlags modifierFlags_;
  std::int64_t leftPairs_ = 0;
  std::int64_t rightPairs_ = 0;
  std::shared_ptr<FlushScheduler> releaseScheduler_;
  std::optional<SynthEvent> pendingRelease_;
  // Numbers each press, so a release meant for an earlier key-up does nothing.
  std::uint64_t pressNumber_ = 0;
  double remainingAngle_ = 0;
  std::optional<double> lastSubmission_;
};

}  // namespace orvelo
