#pragma once
// Touchscreen report layouts by how they carry several fingers: parallel (a slot for every
// contact), split scans (fewer slots than contacts, one scan sent as several reports), single-slot
// and Contact Identifiers beyond their declared maximum. Each comes with one recorded session of
// the gestures a touchscreen is used for, in the text format the sim HID port reads, so the same
// touches can be played through the device layer and through `orvelo-driver --simulate`.
//
// The committed files tests/data/<kLayoutFolder>/<name>.txt are the generator's output; a test
// keeps them equal.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/HidFixtures.h"
#include "support/RecordingSession.h"

namespace orvelo::fixtures {

inline constexpr std::string_view kLayoutFolder = "touchscreen-layouts";

struct TouchscreenLayout {
  std::string_view name;  // the file name without ".txt"
  MultiFingerTouchScreen screen;
};

// Report 1, logical 0...4095 on both axes.
std::span<const TouchscreenLayout> touchscreenLayouts();

// The session, in pixels of the 1920 x 1080 display: a first touch of two fingers moving apart
// (listened to only), a tap, a one-finger drag, a two-finger scroll down, a three-finger swipe
// left, a four-finger swipe up (each only where the touchscreen tracks that many fingers), then a
// tap and a two-finger tap elsewhere.
inline constexpr RecordedContact kLayoutTap{2, 480, 300};
inline constexpr double kLayoutScrollAt = 3.5;
inline constexpr double kLayoutThreeFingerSwipeAt = 5.0;
inline constexpr double kLayoutFourFingerSwipeAt = 6.5;
inline constexpr double kLayoutLateTapAt = 8.0;
inline constexpr RecordedContact kLayoutLateTap{1, 300, 800};
inline constexpr double kLayoutTwoFingerTapAt = 8.6;
// The two-finger tap's fingers, centred on (1200, 400).
inline constexpr RecordedContact kLayoutTwoFingerTap[2] = {{6, 1150, 400}, {8, 1250, 400}};

// The session's recording; `lost` leaves out the report with that index (continuations counted).
std::string layoutRecording(const TouchscreenLayout& layout, std::optional<std::size_t> lost = std::nullopt);

// How the two fingers of a pair leave the panel: in one scan, or one a scan before the other (the
// finger put down first, or the one put down last).
enum class PairLift { together, firstDownFirst, lastDownFirst };

// The session in which a touchscreen shows that it reports fingers apart, in the same pixels: a
// first touch (listened to only), a tap, two fingers (one a scan before the other) moving apart and
// lifting as `lift` says, a two-finger tap, a three-finger swipe left and a pinch out. Only fingers
// moving apart prove it: without `proves` the pair moves the same way and the pinch is left out.
inline constexpr double kProofPairAt = 2.0;
inline constexpr double kProofTwoFingerTapAt = 3.5;  // fingers kLayoutTwoFingerTap
inline constexpr double kProofSwipeAt = 5.0;
inline constexpr double kProofPinchAt = 6.5;
std::string proofRecording(std::string_view name, const MultiFingerTouchScreen& screen, PairLift lift,
                           bool proves = true);

// The committed recordings of that session: ten parallel slots, and a single slot with Contact
// Count Maximum in a feature report or in the input report, in each lift order.
struct ProofRecording {
  std::string_view name;  // the file name without ".txt"
  MultiFingerTouchScreen screen;
  PairLift lift;
};
std::span<const ProofRecording> proofRecordings();
MultiFingerTouchScreen singleSlotWithFeatureCapacity();
MultiFingerTouchScreen singleSlotWithInputCapacity();

}  // namespace orvelo::fixtures
