#pragma once
// Three fingers drag or swipe (the user's choice); four or more swipe once per contact. Neither
// state schedules a timed step.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "gestures/ContactIDSet.h"
#include "gestures/GestureFrame.h"

namespace orvelo {

class GestureState;
class GestureContext;

struct ThreeFingerState {
  enum class Mode { undecided, swiping, dragging };
  static constexpr double kDragGrace = 0.4;  // seconds a single remaining finger keeps a drag

  Point startCentroid{};
  Point currentCentroid{};        // not updated on every frame: see the drag and swipe rules
  GestureFrame previousPositions{};
  Mode mode = Mode::undecided;
  bool swipeInterrupted = false;  // the contact set changed: frozen until every finger lifts

  static ThreeFingerState fresh(const GestureFrame& pts);

  GestureState liftAll(Point at, GestureContext& ctx) const;
  GestureState continueDrag(const GestureFrame& positions, GestureContext& ctx) const;

  std::string_view statusDescription() const {
    switch (mode) {
      case Mode::undecided: return "3 Fingers";
      case Mode::swiping: return "3-Swipe";
      case Mode::dragging: return "3-Drag";
    }
    return "3 Fingers";
  }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return mode != Mode::undecided; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

struct FourFingerState {
  Point startCentroid{};
  ContactIDSet contactIDs{};
  bool emitted = false;      // a swipe was published for this contact
  bool interrupted = false;  // the contact set changed: no swipe may follow
  std::string_view status = "4 Fingers";

  static FourFingerState fresh(const GestureFrame& pts);

  std::string_view statusDescription() const { return status; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return emitted; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

template <>
struct EnumText<ThreeFingerState::Mode> {
  using M = ThreeFingerState::Mode;
  static constexpr std::array<std::pair<M, std::string_view>, 3> entries{{
      {M::undecided, "undecided"}, {M::swiping, "swiping"}, {M::dragging, "dragging"}}};
};

}  // namespace orvelo
