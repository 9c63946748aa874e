#pragma once
// Writes touch sessions on a MultiFingerTouchScreen in the text recording format the sim HID port
// reads (platform/sim/HidRecording.h): the header lines of the device, then one "E:" line per
// report. Positions are pixels of a 1920 x 1080 display that the touchscreen covers exactly, so a
// pixel maps onto the panel's logical range in proportion.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/HidFixtures.h"

namespace orvelo::fixtures {

inline constexpr double kRecordingDisplayWidth = 1920;
inline constexpr double kRecordingDisplayHeight = 1080;
// Touch controllers of this kind report at about 100 Hz.
inline constexpr double kRecordingReportInterval = 0.010;  // seconds

// " 0a 1b …": each byte as two hexadecimal digits after a space, as the recording format writes them.
std::string hexBytes(std::span<const std::uint8_t> bytes);

// The "N:", "I:" (USB, 1a2b:00c4) and "R:" lines of `screen`.
std::string recordingHeader(const MultiFingerTouchScreen& screen, std::string_view name);

struct RecordedContact {
  std::uint32_t id;
  double x;  // pixels
  double y;  // pixels
};

// Appends E: lines, one report per contact frame, in the order they are written. Scan Time
// counts in 100 µs steps since the recording began.
class RecordingSession {
 public:
  // Contact Count of a release report: the contacts it carries, lifted ones included, or only
  // those still touching.
  enum class ReleaseCount { carriedContacts, touchingContacts };

  explicit RecordingSession(MultiFingerTouchScreen screen, ReleaseCount releaseCount = ReleaseCount::carriedContacts)
      : screen_(screen), releaseCount_(releaseCount) {}

  // Contacts touching at `at` seconds after the recording began.
  void touch(double at, const std::vector<RecordedContact>& contacts) {
    report(at, contacts, [](const RecordedContact&) { return true; });
  }
  // The same contacts lifting (tip off, last positions kept), as the panel reports a release.
  void lift(double at, const std::vector<RecordedContact>& contacts) {
    report(at, contacts, [](const RecordedContact&) { return false; });
  }
  // One scan of the same contacts in which the one named `lifting` lifts and the others still touch.
  void liftOne(double at, const std::vector<RecordedContact>& contacts, std::uint32_t lifting) {
    report(at, contacts, [lifting](const RecordedContact& contact) { return contact.id != lifting; });
  }

  // The contacts held still from `from` for `count` reports. Returns the time after the last.
  double hold(double from, int count, const std::vector<RecordedContact>& contacts);

  // Every contact moves in a straight line from `start` to `end` over `count` reports, its
  // progress shaped by `ease` (0 -> 0, 1 -> 1). Returns the time after the last report.
  template <class Ease>
  double move(double from, int count, const std::vector<RecordedContact>& start,
              const std::vector<RecordedContact>& end, Ease ease) {
    for (int i = 1; i <= count; ++i) {
      const double t = ease(static_cast<double>(i) / count);
      std::vector<RecordedContact> frame;
      for (std::size_t c = 0; c < start.size(); ++c) {
        frame.push_back(
            {start[c].id, start[c].x + (end[c].x - start[c].x) * t, start[c].y + (end[c].y - start[c].y) * t});
      }
      touch(from + (i - 1) * kRecordingReportInterval, frame);
    }
    return from + count * kRecordingReportInterval;
  }

  // Leaves out the report with this index (counted over every report written, continuations
  // included), as if the transport lost it.
  void loseReport(std::size_t index) { skipped_.push_back(index); }
  std::size_t reportsWritten() const { return reports_; }

  const std::string& text() const { return text_; }
  const MultiFingerTouchScreen& screen() const { return screen_; }

 private:
  // The contacts of one scan, each touching or lifting.
  void report(double at, const std::vector<RecordedContact>& contacts,
              const std::function<bool(const RecordedContact&)>& touching);

  MultiFingerTouchScreen screen_;
  ReleaseCount releaseCount_;
  std::string text_;
  std::size_t reports_ = 0;
  std::vector<std::size_t> skipped_;
};

}  // namespace orvelo::fixtures
