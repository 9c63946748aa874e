/*
 * Each case is a small struct with a defaulted equality, and GestureEvent wraps one of them in a
 * variant. The class also carries a parallel Kind enum, factory functions and a name table. Kind
 * is the variant index cast to the enum, so Payload, Kind and the factories have to list the cases
 * in the same order, and the static_assert at the end checks only their count. Events are built
 * implicitly from a case struct or through a factory. They are read through kind(), as() or
 * payload() and rendered as text by description().
 */
#pragma once
// The vocabulary between gesture recognition and everything downstream of it. Recognizer states
// publish one GestureEvent per recognised step on the GestureBus; the coordinator hands each to
// event output, which turns it into posted pointer, scroll, magnify, rotate and key events.
//
// Positions are points in the coordinate space of the screen rectangle the recognizer was given
// with the frame; deltas are in points, angles in radians. Two events are equal when they are the
// same case with equal payloads (floating-point values compared exactly).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/Geometry.h"
#include "foundation/Result.h"

namespace orvelo {

// Holds exactly one case at a time in payload_. Copy, move and equality all come from the variant,
// so an event is a plain value that can be stored, compared in tests and handed to every bus
// handler by reference.
class GestureEvent {
 public:
  // One struct per case, in declaration order (the order is the case number).
  struct MouseMove { Point to; friend bool operator==(const MouseMove&, const MouseMove&) = default; };
  // Case structs are aggregates with a member-wise defaulted ==, so Tap{p} builds one directly and
  // converts to a GestureEvent through the implicit constructor below.
  struct Tap { Point at; friend bool operator==(const Tap&, const Tap&) = default; };
  struct DoubleTap { Point at; friend bool operator==(const DoubleTap&, const DoubleTap&) = default; };
  // A direct click on an object; count 1 is a single click, 2 the second click of a double click.
  struct ObjectClick {
    Point at;
    // Defaults to 1 so that ObjectClick{p} is a single click; the objectClick factory has no
    // default and always takes the count explicitly.
    std::int64_t count = 1;
    friend bool operator==(const ObjectClick&, const ObjectClick&) = default;
  };
  struct DragBegan { Point at; friend bool operator==(const DragBegan&, const DragBegan&) = default; };
  // `delta` is the displacement from the previous drag position.
  struct DragChanged {
    Point to;
    Point delta;
    friend bool operator==(const DragChanged&, const DragChanged&) = default;
  };
  struct DragEnded { Point at; friend bool operator==(const DragEnded&, const DragEnded&) = default; };
  struct ContextMenu { Point at; friend bool operator==(const ContextMenu&, const ContextMenu&) = default; };
  // A drag begun on the second touch of a direct double tap.
  struct SelectionDragBegan {
    Point at;
    friend bool operator==(const SelectionDragBegan&, const SelectionDragBegan&) = default;
  };
  struct ScrollBegan { Point at; friend bool operator==(const ScrollBegan&, const ScrollBegan&) = default; };
  struct ScrollChanged {
    Point at;
    // Both deltas default to 0, so ScrollChanged{p} reports a step with no movement; the
    // scrollChanged factory sets all three fields together.
    double dx = 0;
    double dy = 0;
    friend bool operator==(const ScrollChanged&, const ScrollChanged&) = default;
  };
  struct ScrollEnded { Point at; friend bool operator==(const ScrollEnded&, const ScrollEnded&) = default; };
  struct ScrollCancelled {
    Point at;
    friend bool operator==(const ScrollCancelled&, const ScrollCancelled&) = default;
  };
  struct MagnifyBegan { Point at; friend bool operator==(const MagnifyBegan&, const MagnifyBegan&) = default; };
  // `delta` is the relative change of the finger distance since the last published step.
  struct MagnifyChanged {
    Point at;
    double delta = 0;
    friend bool operator==(const MagnifyChanged&, const MagnifyChanged&) = default;
  };
  struct MagnifyEnded { Point at; friend bool operator==(const MagnifyEnded&, const MagnifyEnded&) = default; };
  struct RotateBegan { Point at; friend bool operator==(const RotateBegan&, const RotateBegan&) = default; };
  struct RotateChanged {
    Point at;
    double angleDelta = 0;  // radians
    friend bool operator==(const RotateChanged&, const RotateChanged&) = default;
  };
  struct RotateEnded { Point at; friend bool operator==(const RotateEnded&, const RotateEnded&) = default; };
  struct TwoFingerTap { Point at; friend bool operator==(const TwoFingerTap&, const TwoFingerTap&) = default; };
  struct ThreeFingerDragBegan {
    Point at;
    friend bool operator==(const ThreeFingerDragBegan&, const ThreeFingerDragBegan&) = default;
  };
  struct ThreeFingerDragChanged {
    // Same to/delta layout as DragChanged, so description prints both cases alike, for example
    // "(to: (30, 40), delta: (5, 0))".
    Point to;
    Point delta;
    friend bool operator==(const ThreeFingerDragChanged&, const ThreeFingerDragChanged&) = default;
  };
  struct ThreeFingerDragEnded {
    Point at;
    friend bool operator==(const ThreeFingerDragEnded&, const ThreeFingerDragEnded&) = default;
  };
  // A single-finger shape; `name` is the matched template's name.
  struct StrokeRecognized {
    // The only case that carries a string. The strokeRecognized factory moves its argument in, and
    // equality compares the names exactly.
    std::string name;
    friend bool operator==(const StrokeRecognized&, const StrokeRecognized&) = default;
  };
  // Payload-less cases take their operands by value. An empty struct's defaulted == has no members
  // to compare and is always true, so two swipes of the same case are always equal events.
  struct TwoFingerSwipeLeft { friend bool operator==(TwoFingerSwipeLeft, TwoFingerSwipeLeft) = default; };
  struct TwoFingerSwipeRight { friend bool operator==(TwoFingerSwipeRight, TwoFingerSwipeRight) = default; };
  struct ThreeFingerSwipeLeft { friend bool operator==(ThreeFingerSwipeLeft, ThreeFingerSwipeLeft) = default; };
  struct ThreeFingerSwipeRight { friend bool operator==(ThreeFingerSwipeRight, ThreeFingerSwipeRight) = default; };
  struct ThreeFingerSwipeUp { friend bool operator==(ThreeFingerSwipeUp, ThreeFingerSwipeUp) = default; };
  struct ThreeFingerSwipeDown { friend bool operator==(ThreeFingerSwipeDown, ThreeFingerSwipeDown) = default; };
  struct FourFingerSwipeUp { friend bool operator==(FourFingerSwipeUp, FourFingerSwipeUp) = default; };
  struct FourFingerSwipeDown { friend bool operator==(FourFingerSwipeDown, FourFingerSwipeDown) = default; };
  struct FourFingerSwipeLeft { friend bool operator==(FourFingerSwipeLeft, FourFingerSwipeLeft) = default; };
  struct FourFingerSwipeRight { friend bool operator==(FourFingerSwipeRight, FourFingerSwipeRight) = default; };
  // The finger entered from the left or right screen edge.
  struct EdgeSwipeFromLeft { friend bool operator==(EdgeSwipeFromLeft, EdgeSwipeFromLeft) = default; };
  struct EdgeSwipeFromRight { friend bool operator==(EdgeSwipeFromRight, EdgeSwipeFromRight) = default; };

  using Payload = std::variant<MouseMove, Tap, DoubleTap, ObjectClick, DragBegan, DragChanged, DragEnded,
                               ContextMenu, SelectionDragBegan, ScrollBegan, ScrollChanged, ScrollEnded,
                               ScrollCancelled, MagnifyBegan, MagnifyChanged, MagnifyEnded, RotateBegan,
                               RotateChanged, RotateEnded, TwoFingerTap, ThreeFingerDragBegan,
                               ThreeFingerDragChanged, ThreeFingerDragEnded, StrokeRecognized,
                               TwoFingerSwipeLeft, TwoFingerSwipeRight, ThreeFingerSwipeLeft,
                               ThreeFingerSwipeRight, ThreeFingerSwipeUp, ThreeFingerSwipeDown,
                               FourFingerSwipeUp, FourFingerSwipeDown, FourFingerSwipeLeft,
                               FourFingerSwipeRight, EdgeSwipeFromLeft, EdgeSwipeFromRight>;

  // The case without its payload, for switches and logs; same order as Payload.
  enum class Kind : std::uint8_t {
    // Enumerators count up from 0 in declaration order, which is the same numbering as Payload's
    // alternatives; kind() depends on this.
    mouseMove,
    tap,
    doubleTap,
    objectClick,
    dragBegan,
    dragChanged,
    dragEnded,
    contextMenu,
    selectionDragBegan,
    scrollBegan,
    scrollChanged,
    scrollEnded,
    scrollCancelled,
    magnifyBegan,
    magnifyChanged,
    magnifyEnded,
    rotateBegan,
    rotateChanged,
    rotateEnded,
    twoFingerTap,
    threeFingerDragBegan,
    threeFingerDragChanged,
    threeFingerDragEnded,
    strokeRecognized,
    twoFingerSwipeLeft,
    twoFingerSwipeRight,
    threeFingerSwipeLeft,
    threeFingerSwipeRight,
    threeFingerSwipeUp,
    threeFingerSwipeDown,
    fourFingerSwipeUp,
    fourFingerSwipeDown,
    fourFingerSwipeLeft,
    fourFingerSwipeRight,
    edgeSwipeFromLeft,
    edgeSwipeFromRight,
  };
  // This is 36, one per variant alternative, and it is the number the static_assert below holds
  // the name table to.
  static constexpr std::size_t kCaseCount = std::variant_size_v<Payload>;

  // Accepts anything the variant can be built from, chiefly the case structs. Being implicit lets
  // each factory return a bare struct, and lets callers pass Tap{p} wherever a GestureEvent is
  // expected.
  template <class Case>
    requires std::is_constructible_v<Payload, Case&&>
  GestureEvent(Case&& payload) : payload_(std::forward<Case>(payload)) {}  // NOLINT: implicit by design

  // Factories named after the cases.
  static GestureEvent mouseMove(Point to) { return MouseMove{to}; }
  // The factories add no checks or defaults of their own, so tap(p) is the same event as Tap{p},
  // and equal arguments always give equal events.
  static GestureEvent tap(Point at) { return Tap{at}; }
  static GestureEvent doubleTap(Point at) { return DoubleTap{at}; }
  static GestureEvent objectClick(Point at, std::int64_t count) { return ObjectClick{at, count}; }
  static GestureEvent dragBegan(Point at) { return DragBegan{at}; }
  static GestureEvent dragChanged(Point to, Point delta) { return DragChanged{to, delta}; }
  static GestureEvent dragEnded(Point at) { return DragEnded{at}; }
  static GestureEvent contextMenu(Point at) { return ContextMenu{at}; }
  static GestureEvent selectionDragBegan(Point at) { return SelectionDragBegan{at}; }
  static GestureEvent scrollBegan(Point at) { return ScrollBegan{at}; }
  static GestureEvent scrollChanged(Point at, double dx, double dy) { return ScrollChanged{at, dx, dy}; }
  static GestureEvent scrollEnded(Point at) { return ScrollEnded{at}; }
  static GestureEvent scrollCancelled(Point at) { return ScrollCancelled{at}; }
  static GestureEvent magnifyBegan(Point at) { return MagnifyBegan{at}; }
  static GestureEvent magnifyChanged(Point at, double delta) { return MagnifyChanged{at, delta}; }
  static GestureEvent magnifyEnded(Point at) { return MagnifyEnded{at}; }
  static GestureEvent rotateBegan(Point at) { return RotateBegan{at}; }
  static GestureEvent rotateChanged(Point at, double angleDelta) { return RotateChanged{at, angleDelta}; }
  static GestureEvent rotateEnded(Point at) { return RotateEnded{at}; }
  static GestureEvent twoFingerTap(Point at) { return TwoFingerTap{at}; }
  static GestureEvent threeFingerDragBegan(Point at) { return ThreeFingerDragBegan{at}; }
  static GestureEvent threeFingerDragChanged(Point to, Point delta) { return ThreeFingerDragChanged{to, delta}; }
  static GestureEvent threeFingerDragEnded(Point at) { return ThreeFingerDragEnded{at}; }
  static GestureEvent strokeRecognized(std::string name) { return StrokeRecognized{std::move(name)}; }
  static GestureEvent twoFingerSwipeLeft() { return TwoFingerSwipeLeft{}; }
  static GestureEvent twoFingerSwipeRight() { return TwoFingerSwipeRight{}; }
  static GestureEvent threeFingerSwipeLeft() { return ThreeFingerSwipeLeft{}; }
  static GestureEvent threeFingerSwipeRight() { return ThreeFingerSwipeRight{}; }
  static GestureEvent threeFingerSwipeUp() { return ThreeFingerSwipeUp{}; }
  static GestureEvent threeFingerSwipeDown() { return ThreeFingerSwipeDown{}; }
  static GestureEvent fourFingerSwipeUp() { return FourFingerSwipeUp{}; }
  static GestureEvent fourFingerSwipeDown() { return FourFingerSwipeDown{}; }
  static GestureEvent fourFingerSwipeLeft() { return FourFingerSwipeLeft{}; }
  static GestureEvent fourFingerSwipeRight() { return FourFingerSwipeRight{}; }
  static GestureEvent edgeSwipeFromLeft() { return EdgeSwipeFromLeft{}; }
  static GestureEvent edgeSwipeFromRight() { return EdgeSwipeFromRight{}; }

  // Reads the variant index as a Kind. A DoubleTap sits at index 2, and Kind value 2 is doubleTap,
  // the third enumerator. The result is right only while Kind keeps Payload's order.
  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }

  // The payload when the event is that case, else nullptr.
  template <class Case>
  const Case* as() const {
    // std::get_if yields nullptr whenever another case is held; for example, as<Tap>() on a
    // DoubleTap is null, so callers test the pointer before reading fields.
    return std::get_if<Case>(&payload_);
  }

  // "tap(at: (10, 20))": for logs and test failure messages.
  std::string description() const;

  // The variant's == compares the case index first and then the payloads with the case's own ==.
  // Different cases are never equal, and since floating values compare exactly, a NaN delta makes
  // an event unequal even to itself.
  friend bool operator==(const GestureEvent&, const GestureEvent&) = default;

 private:
  // The event's only state; kind, payload, as and description all read it.
  Payload payload_;
};

// A name for each Kind, spelled exactly like its enumerator, and the source of the case names that
// description() prints.
template <>
struct EnumText<GestureEvent::Kind> {
  using K = GestureEvent::Kind;
  // The size 36 is written out by hand. Adding a case means adding it to Payload, to Kind and to
  // this table, and bumping this count, or the static_assert below stops the build.
  static constexpr std::array<std::pair<K, std::string_view>, 36> entries{{
      {K::mouseMove, "mouseMove"},
      {K::tap, "tap"},
      {K::doubleTap, "doubleTap"},
      {K::objectClick, "objectClick"},
      {K::dragBegan, "dragBegan"},
      {K::dragChanged, "dragChanged"},
      {K::dragEnded, "dragEnded"},
      {K::contextMenu, "contextMenu"},
      {K::selectionDragBegan, "selectionDragBegan"},
      {K::scrollBegan, "scrollBegan"},
      {K::scrollChanged, "scrollChanged"},
      {K::scrollEnded, "scrollEnded"},
      {K::scrollCancelled, "scrollCancelled"},
      {K::magnifyBegan, "magnifyBegan"},
      {K::magnifyChanged, "magnifyChanged"},
      {K::magnifyEnded, "magnifyEnded"},
      {K::rotateBegan, "rotateBegan"},
      {K::rotateChanged, "rotateChanged"},
      {K::rotateEnded, "rotateEnded"},
      {K::twoFingerTap, "twoFingerTap"},
      {K::threeFingerDragBegan, "threeFingerDragBegan"},
      {K::threeFingerDragChanged, "threeFingerDragChanged"},
      {K::threeFingerDragEnded, "threeFingerDragEnded"},
      {K::strokeRecognized, "strokeRecognized"},
      {K::twoFingerSwipeLeft, "twoFingerSwipeLeft"},
      {K::twoFingerSwipeRight, "twoFingerSwipeRight"},
      {K::threeFingerSwipeLeft, "threeFingerSwipeLeft"},
      {K::threeFingerSwipeRight, "threeFingerSwipeRight"},
      {K::threeFingerSwipeUp, "threeFingerSwipeUp"},
      {K::threeFingerSwipeDown, "threeFingerSwipeDown"},
      {K::fourFingerSwipeUp, "fourFingerSwipeUp"},
      {K::fourFingerSwipeDown, "fourFingerSwipeDown"},
      {K::fourFingerSwipeLeft, "fourFingerSwipeLeft"},
      {K::fourFingerSwipeRight, "fourFingerSwipeRight"},
      {K::edgeSwipeFromLeft, "edgeSwipeFromLeft"},
      {K::edgeSwipeFromRight, "edgeSwipeFromRight"},
  }};
};

// Only the count is compared here. A case added to Payload without a name fails to compile, but
// this line does not check that Kind lists its enumerators in Payload's order.
static_assert(GestureEvent::kCaseCount == EnumText<GestureEvent::Kind>::entries.size());

// gtest prints events through this.
void PrintTo(const GestureEvent& event, std::ostream* out);

}  // namespace orvelo
