// The calibration capture machine is fed whatever frames a touchscreen delivers (any contact
// count, raw points of any value, frames without a point) and the overlay's retries and resets,
// in any order. The input is a header byte (the target count, 1 to 8, five most often; whether
// the quality check allows swapped axes; the screen the centre check maps onto) followed by one
// operation per byte.
//
// Whatever the order: the phase always names a target in range, the shown target is in range, a
// point is taken only from a single contact within 0...32767 and only for the target shown
// before the frame, a final capture is exactly the last target and ends the capture, and frames
// after the end change nothing. Whenever five targets have points, the corner set goes through
// the quality check and the centre check, which must answer without crashing and agree with
// each other's invariants (one reason when invalid; a verified centre needs invertible corners).
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "calibration/CalibrationCaptureMachine.h"
#include "calibration/CalibrationMath.h"
#include "calibration/CalibrationQuality.h"
#include "support/FuzzInput.h"

namespace {

using namespace orvelo;
using Reader = fuzzing::ByteReader;
using Machine = CalibrationCaptureMachine;
using Kind = Machine::Phase::Kind;
using OutcomeKind = Machine::FrameOutcome::Kind;

constexpr std::int64_t kOverlayTargets = 5;

Rect screenFor(std::uint8_t choice) {
  switch (choice % 5) {
    case 0: return Rect{0, 0, 1920, 1080};
    case 1: return Rect{1920, -200, 2560, 1440};
    case 2: return Rect{0, 0, 160, 1080};  // too small for the targets
    case 3: return Rect{100, 100, -1920, -1080};
    default: return Rect{0, 0, std::numeric_limits<double>::infinity(), 1080};
  }
}

// A point mostly on the surface, sometimes anywhere a misread report could put it.
std::optional<Machine::RawPoint> readPoint(Reader& in) {
  const std::uint8_t shape = in.byte();
  if (shape % 8 == 0) return std::nullopt;
  Machine::RawPoint point{in.u16(), in.u16()};
  if (shape % 8 < 6) {
    point.x %= 32768;
    point.y %= 32768;
  }
  return point;
}

std::int64_t readContacts(Reader& in) {
  const std::uint8_t choice = in.byte();
  switch (choice % 8) {
    case 0:
    case 1:
    case 2: return 0;
    case 3:
    case 4:
    case 5: return 1;
    case 6: return 2 + choice / 8;
    default: return in.wide();
  }
}

void checkPhase(const Machine& machine) {
  const auto& phase = machine.phase();
  const std::int64_t count = machine.cornerCount();
  if (phase.kind() == Kind::done) {
    if (phase.corner() != 0 || !machine.isDone() || machine.currentCorner() != count - 1) __builtin_trap();
  } else if (phase.corner() < 0 || phase.corner() >= count || machine.isDone()) {
    __builtin_trap();
  }
  if (machine.currentCorner() < 0 || machine.currentCorner() >= count) __builtin_trap();
}

// The four corners and the centre tap as the overlay would check them.
void checkCaptured(const std::array<std::optional<Machine::RawPoint>, kOverlayTargets>& points, bool allowSwappedAxes,
                   const Rect& screen) {
  for (const auto& point : points) {
    if (!point) return;
  }
  const auto targets = calibrationTargets(screen, CalibrationMath::cornerMargin);
  CalibrationCorners corners;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& raw = *points[i];
    corners.push_back({static_cast<double>(raw.x), static_cast<double>(raw.y), targets[i].x, targets[i].y});
  }
  const auto quality = CalibrationQuality::check(corners, 32767, 32767, allowSwappedAxes);
  if (!quality.isValid && quality.warnings.size() != 1) __builtin_trap();
  if (quality.isValid && quality.warnings.size() > 2) __builtin_trap();
  if (quality.isValid && !CalibrationQuality::hasInvertibleCorners(corners)) __builtin_trap();
  const auto& centre = *points[4];
  if (CalibrationMath::verifiesCenter(centre.x, centre.y, corners, screen) &&
      !CalibrationQuality::hasInvertibleCorners(corners)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  const std::uint8_t header = in.byte();
  const std::int64_t count = header % 2 == 0 ? kOverlayTargets : 1 + (header >> 1) % 8;
  const bool allowSwappedAxes = header & 0x10;
  const Rect screen = screenFor(header >> 5);

  if (Machine::create(0) || Machine::create(-count)) __builtin_trap();
  auto created = Machine::create(count);
  if (!created) __builtin_trap();
  Machine machine = *created;
  std::array<std::optional<Machine::RawPoint>, kOverlayTargets> taken{};
  checkPhase(machine);

  while (!in.rest.empty()) {
    const std::uint8_t op = in.byte();
    switch (op % 16) {
      case 0:
        machine.retry(static_cast<std::int8_t>(in.byte()));
        break;
      case 1:
        machine.reset();
        break;
      default: {  // frames are most of a run
        const Machine before = machine;
        const std::int64_t contacts = readContacts(in);
        const auto point = readPoint(in);
        const auto outcome = machine.handle(contacts, point);
        if (before.isDone() && (machine != before || outcome != Machine::FrameOutcome::ignored())) __builtin_trap();
        if (outcome.kind == OutcomeKind::captured) {
          if (contacts != 1 || !point || point->x != outcome.rawX || point->y != outcome.rawY) __builtin_trap();
          if (outcome.rawX > Machine::kMaxRawCoordinate || outcome.rawY > Machine::kMaxRawCoordinate) __builtin_trap();
          if (before.phase().kind() != Kind::waitingForDown) __builtin_trap();
          if (outcome.corner != before.currentCorner()) __builtin_trap();
          if (outcome.isFinal != (outcome.corner == count - 1) || outcome.isFinal != machine.isDone()) __builtin_trap();
          if (count == kOverlayTargets) taken[static_cast<std::size_t>(outcome.corner)] = point;
          if (outcome.isFinal && count == kOverlayTargets) checkCaptured(taken, allowSwappedAxes, screen);
        } else if (machine.phase().kind() == Kind::done && !before.isDone()) {
          __builtin_trap();  // only a capture ends the run
        }
        break;
      }
    }
    checkPhase(machine);
  }
  return 0;
}
