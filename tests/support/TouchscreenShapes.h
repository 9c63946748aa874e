#pragma once
// Report descriptor shapes of real touchscreens, built from the public HID Usage Tables: the
// frame boundaries they carry (Contact Count, Scan Time, both or neither), how they name their
// contact collections, and what Contact Count says in a release report. Each comes with one
// recorded session in the text format the sim HID port reads, so the same touches can be played
// through the device layer and through `orvelo-driver --simulate`.
//
// The committed files tests/data/<kShapeFolder>/<name>.txt are the generator's output; a test
// keeps them equal.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/HidFixtures.h"
#include "support/RecordingSession.h"

namespace orvelo::fixtures {

inline constexpr std::string_view kShapeFolder = "touchscreen-shapes";

struct TouchscreenShape {
  std::string_view name;  // the file name without ".txt"
  MultiFingerTouchScreen screen;
  RecordingSession::ReleaseCount releaseCount;
};

// Two contact collections on report 1, logical 0...4095 on both axes.
std::span<const TouchscreenShape> touchscreenShapes();

// The session, in pixels of the 1920 x 1080 display the touchscreen covers: a first touch (which
// only proves the touchscreen), a tap, a one-finger drag, a two-finger scroll.
inline constexpr RecordedContact kShapeTap{2, 480, 300};
inline constexpr int kShapeTapReports = 7;       // down, then one more report lifting it
inline constexpr RecordedContact kShapeDragFrom{3, 600, 500};
inline constexpr RecordedContact kShapeDragTo{3, 1100, 700};
inline constexpr int kShapeDragMoves = 30;       // reports, each at a new position
inline constexpr double kShapeTapAt = 1.0;       // seconds into the recording
inline constexpr double kShapeDragAt = 2.0;
inline constexpr double kShapeScrollAt = 3.5;

std::string shapeRecording(const TouchscreenShape& shape);

}  // namespace orvelo::fixtures
