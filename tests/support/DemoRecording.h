#pragma once
// The demonstration recording that `orvelo-driver --simulate` replays when no file is given:
// a two-contact touchscreen built from the public HID Usage Tables, and a short scripted session
// on it (a tap, a one-finger drag, a two-finger scroll that ends in a flick, a pinch), written in
// the text recording format the sim HID port reads (platform/sim/HidRecording.h).
//
// The committed file resources/Demo/<kDemoRecordingFileName> is this function's output; a test
// keeps the two equal. No byte in it comes from a real device.

#include <string>
#include <string_view>

#include "support/HidFixtures.h"

namespace orvelo::fixtures {

inline constexpr std::string_view kDemoFolder = "Demo";
inline constexpr std::string_view kDemoRecordingFileName = "touchscreen-session.txt";

// The demonstration touchscreen: two Finger collections on input report 1 (logical 0...4095 on
// both axes), Contact Count and Scan Time, Contact Count Maximum on feature report 2.
MultiFingerTouchScreen demoTouchscreen();

// The whole recording, as committed.
std::string demoRecording();

}  // namespace orvelo::fixtures
