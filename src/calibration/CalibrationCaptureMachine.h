#pragma once
// Decides, frame by frame, when a calibration tap counts. The calibration overlay shows one
// target at a time (the four corners in corner order, then the centre target of the centre check)
// and feeds every calibration frame it hears of: the contact count and, when exactly one contact
// is down, its raw position.
//
// One raw point is taken per target, only from a clean single-finger press, and only after every
// finger has lifted since the previous target: the press, not the release, fixes the point, and
// one long press can never fill two targets. A press with several fingers, or with a raw position
// outside 0...32767 (a misread report), is rejected and the same target is re-armed once all
// fingers are up.
//
// A value type with no clock, no timers and no side effects; equal when both fields are equal.
// The overlay owns one, with five targets. Any thread, as any value.

#include <cstdint>
#include <optional>

namespace orvelo {

class CalibrationCaptureMachine {
 public:
  // Where the capture stands. Equal when kind and payload are equal; `done` carries none.
  class Phase {
   public:
    enum class Kind {
      waitingForDown,     // target `corner` is armed: the next clean single-finger press is taken for it
      captured,           // target `corner` was just taken; waiting for the fingers to lift
      waitingForAllUp,    // a tap was taken and fingers are still down; target `corner` (the next) arms once all lift
      waitingForCleanUp,  // a press was rejected; target `corner` re-arms once all fingers lift
      done,               // every target was taken
    };
    static Phase waitingForDown(std::int64_t corner) { return Phase(Kind::waitingForDown, corner); }
    static Phase captured(std::int64_t corner) { return Phase(Kind::captured, corner); }
    static Phase waitingForAllUp(std::int64_t nextCorner) { return Phase(Kind::waitingForAllUp, nextCorner); }
    static Phase waitingForCleanUp(std::int64_t corner) { return Phase(Kind::waitingForCleanUp, corner); }
    static Phase done() { return Phase(Kind::done, 0); }

    Kind kind() const { return kind_; }
    // The target of the phase (for waitingForAllUp the next one); 0 for done.
    std::int64_t corner() const { return corner_; }

    friend bool operator==(const Phase&, const Phase&) = default;

   private:
    Phase(Kind kind, std::int64_t corner) : kind_(kind), corner_(corner) {}
    Kind kind_;
    std::int64_t corner_;
  };

  // The raw position of a frame's single contact, normalised coordinates.
  struct RawPoint {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const RawPoint&, const RawPoint&) = default;
  };

  // The result of one frame. Equal when kind and payload are equal; the payload fields are 0 /
  // false for the kinds that carry none.
  struct FrameOutcome {
    enum class Kind {
      captured,                 // the frame's point was taken for `corner`; `isFinal` when it was the last target
      armedForNextCorner,       // all fingers are up; target `corner` is now armed
      ignored,                  // nothing visible changed
      multiTouchRejected,       // a press with more than one contact; the target waits for all fingers to lift
      invalidPositionRejected,  // a single press at raw x or y of 32768 or more; the same wait
    };
    Kind kind = Kind::ignored;
    std::int64_t corner = 0;
    std::uint16_t rawX = 0;
    std::uint16_t rawY = 0;
    bool isFinal = false;

    static FrameOutcome captured(std::int64_t corner, std::uint16_t rawX, std::uint16_t rawY, bool isFinal) {
      return {Kind::captured, corner, rawX, rawY, isFinal};
    }
    static FrameOutcome armedForNextCorner(std::int64_t corner) { return {Kind::armedForNextCorner, corner}; }
    static FrameOutcome ignored() { return {Kind::ignored}; }
    static FrameOutcome multiTouchRejected() { return {Kind::multiTouchRejected}; }
    static FrameOutcome invalidPositionRejected() { return {Kind::invalidPositionRejected}; }

    friend bool operator==(const FrameOutcome&, const FrameOutcome&) = default;
  };

  // Largest raw coordinate a real contact has.
  static constexpr std::uint16_t kMaxRawCoordinate = 32767;

  // A machine for `cornerCount` targets, armed for target 0; none for a count below 1.
  static std::optional<CalibrationCaptureMachine> create(std::int64_t cornerCount);

  // Advances by one frame: `contacts` active contacts, `point` the raw position of the single
  // contact (absent when the frame carries none).
  FrameOutcome handle(std::int64_t contacts, std::optional<RawPoint> point);
  // Re-arms target `corner` (after a failed quality or centre check), also after done; a corner
  // outside 0..<cornerCount is ignored.
  void retry(std::int64_t corner);
  // Back to target 0.
  void reset();

  // The target the overlay should show.
  std::int64_t currentCorner() const;
  bool isDone() const { return phase_.kind() == Phase::Kind::done; }
  const Phase& phase() const { return phase_; }
  std::int64_t cornerCount() const { return cornerCount_; }

  friend bool operator==(const CalibrationCaptureMachine&, const CalibrationCaptureMachine&) = default;

 private:
  explicit CalibrationCaptureMachine(std::int64_t cornerCount)
      : cornerCount_(cornerCount), phase_(Phase::waitingForDown(0)) {}

  std::int64_t cornerCount_;
  Phase phase_;
};

}  // namespace orvelo
