#pragma once
// A recording of the gestures whose meaning leaves event output as desktop intents rather than
// mouse or wheel events: a three-finger swipe left, a four-finger swipe left, a swipe in from the
// left edge and an "O" stroke, on a five-contact touchscreen built from the public HID Usage
// Tables, in the text recording format the sim HID port reads.
//
// The committed file tests/data/<kIntentRecordingFileName> is this function's output; a test
// keeps the two equal.

#include <string>
#include <string_view>

#include "support/HidFixtures.h"

namespace orvelo::fixtures {

inline constexpr std::string_view kIntentRecordingFileName = "gesture-intents.txt";

// Five Finger collections on input report 1 (logical 0...4095 on both axes), Contact Count and
// Scan Time, Contact Count Maximum on feature report 2.
MultiFingerTouchScreen intentTouchscreen();

std::string intentRecording();

}  // namespace orvelo::fixtures
