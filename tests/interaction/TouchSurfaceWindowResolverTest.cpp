/*
 * Checks the static TouchSurfaceWindowResolver functions that tie an accessibility window frame to
 * one entry of the listed windows. resolve and resolveDesktop return a Result variant: Matched
 * with the single entry, Ambiguous when distinct entries fit, Unavailable when none qualifies,
 * GeometryMismatch when the point and frames disagree, and OwnerMismatch when the hit process
 * differs from the expected one or that process is 0. hasConsistentFrame answers only whether the
 * frame is uncontradicted. isPresent rechecks an already identified window against a fresh list.
 */
#include "interaction/TouchSurfaceWindowResolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "ports/AccessibilityElement.h"

namespace orvelo {
namespace {

using Resolver = TouchSurfaceWindowResolver;
using Result = Resolver::Result;

constexpr std::int32_t kPid = 500;
constexpr std::int64_t kDesktopLevel = -2147483603;
const Rect kFrame(100, 100, 400, 300);
constexpr Point kProbePoint{200, 200};

// Identity is by address, so each separately made Handle counts as a different element.
class Handle final : public AccessibilityElement {
 public:
  bool isSameElement(const AccessibilityElement& other) const override { return &other == this; }
};

// Unless a case overrides them, windows belong to kPid, sit at layer 0 and have no native
// identity.
TouchSurfaceWindow window(std::uint32_t id, Rect bounds, std::int32_t pid = kPid, std::int64_t layer = 0) {
  return TouchSurfaceWindow{id, pid, bounds, layer, std::nullopt};
}

TEST(TouchSurfaceWindowResolver, ResolveTiesTheAccessibilityWindowToOneListEntry) {
  // The height is the next representable double above 300, which shows frames are compared
  // exactly, with no tolerance.
  const Rect offByOneStep(100, 100, 400, std::nextafter(300.0, 400.0));
  const struct {
    const char* name;
    std::vector<TouchSurfaceWindow> windows;
    std::int32_t expectedPID;
    std::int32_t hitPID;
    Point point;
    Result expected;
  } cases[] = {
      {"one exact window", {window(7, kFrame)}, kPid, kPid, kProbePoint, Resolver::Matched{window(7, kFrame)}},
      {"the same entry listed twice", {window(7, kFrame), window(7, kFrame)}, kPid, kPid, kProbePoint,
       Resolver::Matched{window(7, kFrame)}},
      {"one number with two frames", {window(7, kFrame), window(7, Rect(150, 150, 100, 100))}, kPid, kPid, kProbePoint,
       Resolver::Ambiguous{}},
      {"two numbers with the exact frame", {window(7, kFrame), window(8, kFrame)}, kPid, kPid, kProbePoint,
       Resolver::Ambiguous{}},
      {"one of two with another frame", {window(7, Rect(150, 150, 100, 100)), window(8, kFrame)}, kPid, kPid, kProbePoint,
       Resolver::Matched{window(8, kFrame)}},
      {"a frame one step off", {window(7, offByOneStep)}, kPid, kPid, kProbePoint, Resolver::GeometryMismatch{}},
      {"other processes and layers only",
       {window(7, kFrame, kPid + 1), window(8, kFrame, kPid, 3), window(0, kFrame)}, kPid, kPid, kProbePoint,
       Resolver::Unavailable{}},
      {"no window at the point", {window(7, Rect(600, 600, 10, 10))}, kPid, kPid, kProbePoint, Resolver::Unavailable{}},
      {"point outside the accessibility frame", {window(7, kFrame)}, kPid, kPid, Point{50, 50},
       Resolver::GeometryMismatch{}},
      {"non-finite point", {window(7, kFrame)}, kPid, kPid, Point{std::numeric_limits<double>::quiet_NaN(), 200},
       Resolver::GeometryMismatch{}},
      {"hit of another process", {window(7, kFrame)}, kPid, kPid + 1, kProbePoint, Resolver::OwnerMismatch{}},
      {"no process expected", {window(7, kFrame, 0)}, 0, 0, kProbePoint, Resolver::OwnerMismatch{}},
  };
  // Only windows of the expected process at layer 0 with a non-zero number take part. An identical
  // duplicate collapses into one Matched entry. A window that holds the point with another frame
  // is dropped when a second window matches exactly, but one number at two frames is Ambiguous. A
  // NaN coordinate counts as a point outside the frame.
  for (const auto& c : cases) {
    EXPECT_EQ(Resolver::resolve(c.point, c.expectedPID, c.hitPID, kFrame, c.windows), c.expected) << c.name;
  }
}

TEST(TouchSurfaceWindowResolver, ResolveDesktopFindsTheOneDesktopIconWindowOfTheDisplay) {
  const Rect display(0, 0, 1920, 1080);
  const Rect desktop(0, 0, 3840, 1080);
  // Icon windows cover exactly the display and sit at kDesktopLevel, which is passed to
  // resolveDesktop as the level to look for.
  const auto icons = [&](std::uint32_t id) { return window(id, display, kPid, kDesktopLevel); };
  const struct {
    const char* name;
    std::vector<TouchSurfaceWindow> windows;
    Rect surface;
    Point point;
    Result expected;
  } cases[] = {
      {"one desktop window", {window(3, display), icons(9)}, desktop, kProbePoint, Resolver::Matched{icons(9)}},
      {"two desktop windows covering the display", {icons(9), icons(10)}, desktop, kProbePoint, Resolver::Ambiguous{}},
      {"desktop window on an ordinary layer only", {window(9, display)}, desktop, kProbePoint, Resolver::Unavailable{}},
      {"display outside the desktop surface", {icons(9)}, Rect(0, 0, 1000, 1080), kProbePoint,
       Resolver::GeometryMismatch{}},
      {"point off the display", {icons(9)}, desktop, Point{2000, 10}, Resolver::GeometryMismatch{}},
  };
  // The display must lie inside the desktop surface and must hold the point. (2000,10) lies in the
  // 3840-wide surface but off the 1920-wide display, so it is a mismatch. A display-sized window
  // at layer 0 never counts.
  for (const auto& c : cases) {
    EXPECT_EQ(Resolver::resolveDesktop(c.point, kPid, kPid, c.surface, display, c.windows, kDesktopLevel), c.expected)
        << c.name;
  }
  // A matching icon window still yields OwnerMismatch when the hit belongs to another process.
  EXPECT_EQ(Resolver::resolveDesktop(kProbePoint, kPid, kPid + 1, desktop, display, std::vector{icons(9)}, kDesktopLevel),
            Result(Resolver::OwnerMismatch{}));
}

TEST(TouchSurfaceWindowResolver, AConsistentFrameNeedsOneUncontradictedWindowAtExactlyThatFrame) {
  const auto identified = [] {
    auto w = window(0, kFrame);
    w.nativeIdentity = TouchSurfaceNativeWindowIdentity{std::make_shared<Handle>()};
    return w;
  };
  const Rect elsewhere(700, 0, 100, 100);
  const struct {
    const char* name;
    std::vector<TouchSurfaceWindow> windows;
    bool expected;
  } cases[] = {
      {"two numbers with the exact frame", {window(7, kFrame), window(8, kFrame)}, true},
      {"the exact window need not hold the point", {window(7, Rect(100, 100, 400, 300)), window(8, elsewhere)}, true},
      {"others' windows ignored", {window(7, kFrame), window(9, Rect(150, 150, 5, 5), kPid + 1), window(0, kFrame, kPid, 5)},
       true},
      {"no exact frame", {window(7, elsewhere)}, false},
      {"one number with two frames", {window(7, kFrame), window(7, elsewhere)}, false},
      {"a window known only through accessibility", {window(7, kFrame), identified()}, false},
      {"a window without a number", {window(7, kFrame), window(0, elsewhere)}, false},
      {"an invalid frame", {window(7, kFrame), window(8, Rect(0, 0, 0, 0))}, false},
  };
  // Unlike resolve, two numbers at the exact frame pass, since only contradiction matters. The
  // exact window need not hold the point. Other processes' windows and windows on other layers are
  // ignored. These all fail: one number at a second frame, a layer-0 window without a number, an
  // entry with a native identity, or a zero-sized frame.
  for (const auto& c : cases) {
    EXPECT_EQ(Resolver::hasConsistentFrame(kProbePoint, kPid, kPid, kFrame, c.windows), c.expected) << c.name;
  }
  // The point must still lie in the frame, and a process of 0 always fails.
  EXPECT_FALSE(Resolver::hasConsistentFrame(Point{50, 50}, kPid, kPid, kFrame, std::vector{window(7, kFrame)}));
  EXPECT_FALSE(Resolver::hasConsistentFrame(kProbePoint, 0, 0, kFrame, std::vector{window(7, kFrame, 0)}));
}

TEST(TouchSurfaceWindowResolver, AWindowIsStillPresentOnlyAsItWasIdentified) {
  const auto plain = window(7, kFrame);
  // A numbered window is present only if an entry has its number, its exact frame and layer 0.
  // Number 0 never matches, even against an identical entry.
  EXPECT_TRUE(plain.isPresent(std::vector{window(3, kFrame), plain}));
  EXPECT_FALSE(plain.isPresent(std::vector{window(7, Rect(100, 100, 400, 301))}));
  EXPECT_FALSE(plain.isPresent(std::vector{window(7, kFrame, kPid, 3)}));
  EXPECT_FALSE(window(0, kFrame).isPresent(std::vector{window(0, kFrame)}));

  // A window with number 0 and a native identity counts as present when the numbered entries at
  // its frame agree, but not when one number appears at two frames.
  auto identified = window(0, kFrame);
  identified.nativeIdentity = TouchSurfaceNativeWindowIdentity{std::make_shared<Handle>()};
  EXPECT_TRUE(identified.isPresent(std::vector{window(7, kFrame), window(8, kFrame)}));
  EXPECT_FALSE(identified.isPresent(std::vector{window(7, kFrame), window(7, Rect(0, 0, 10, 10))}));
  auto numbered = identified;
  // Once it also carries a number, it fails even against its own exact entry.
  numbered.id = 7;
  EXPECT_FALSE(numbered.isPresent(std::vector{window(7, kFrame)}));
}

}  // namespace
}  // namespace orvelo
