/*
 * Formats touch scans as HID recording text. hexBytes and recordingHeader write the device lines,
 * and RecordingSession::report turns one scan into one or more "E:" lines appended to text_.
 * touch(), lift(), liftOne(), hold() and move() all go through report(), which scales pixel
 * positions onto the panel's logical range, builds report bytes with the screen and stamps each
 * line. reports_ numbers every report built, and indices passed to loseReport() drop matching
 * reports from the text.
 */
#include "support/RecordingSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvelo::fixtures {

std::string hexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const auto byte : bytes) {
    char hex[4];
    // Room for a space, two digits and the terminator.
    std::snprintf(hex, sizeof hex, " %02x", byte);
    text += hex;
  }
  return text;
}

std::string recordingHeader(const MultiFingerTouchScreen& screen, std::string_view name) {
  const auto descriptor = screen.descriptor();
  std::string text = "N: " + std::string(name) + "\n";
  text += "I: 3 1a2b 00c4\n";
  // The descriptor's length comes first, then its bytes.
  text += "R: " + std::to_string(descriptor.size()) + hexBytes(descriptor) + "\n";
  return text;
}

// From 1.0 with count 3, reports go out at 1.00, 1.01 and 1.02, and 1.03 is returned.
double RecordingSession::hold(double from, int count, const std::vector<RecordedContact>& contacts) {
  for (int i = 0; i < count; ++i) touch(from + i * kRecordingReportInterval, contacts);
  return from + count * kRecordingReportInterval;
}

void RecordingSession::report(double at, const std::vector<RecordedContact>& contacts,
                              const std::function<bool(const RecordedContact&)>& touching) {
  std::vector<Slot> slots;
  std::size_t touches = 0;
  for (const auto& contact : contacts) {
    const bool tip = touching(contact);
    touches += tip ? 1 : 0;
    slots.push_back({.tip = tip,
                     .contactId = contact.id,
                     .x = std::lround(contact.x / kRecordingDisplayWidth * static_cast<double>(screen_.xMax)),
                     .y = std::lround(contact.y / kRecordingDisplayHeight * static_cast<double>(screen_.yMax))});
  }
  // With three contacts of which liftOne() lifts one, carriedContacts reports 3 and
  // touchingContacts reports 2.
  const auto count =
      static_cast<std::uint32_t>(releaseCount_ == ReleaseCount::carriedContacts ? slots.size() : touches);
  // Scan Time wraps at 16 bits.
  const auto scanTime = static_cast<std::uint32_t>(std::lround(at * 10000)) & 0xFFFF;
  // More contacts than slots: the scan goes out as several reports, a millisecond apart, the
  // first with the scan's count and the others with count 0, the last one's spare slots empty.
  const auto perReport = static_cast<std::size_t>(screen_.fingers);
  // The max with 1 makes an empty contact list still write one report with no slots. Five contacts
  // on a two-finger screen give parts of 2, 2 and 1.
  for (std::size_t first = 0, part = 0; first < std::max<std::size_t>(slots.size(), 1); first += perReport, ++part) {
    const auto end = std::min(slots.size(), first + perReport);
    const std::span<const Slot> carried(slots.data() + first, end - first);
    const auto bytes = screen_.report(carried, part == 0 ? count : 0u, scanTime);
    // The index advances even for a dropped report, so loseReport() indices count every report
    // built.
    if (std::find(skipped_.begin(), skipped_.end(), reports_++) != skipped_.end()) continue;
    // Each continuation is one millisecond later: at 1.5 s, part 1 is stamped "1.501000".
    const auto micros = std::llround(at * 1e6) + static_cast<long long>(part) * 1000;
    char time[32];
    std::snprintf(time, sizeof time, "%lld.%06lld", micros / 1000000, micros % 1000000);
    text_ += "E: " + std::string(time) + " " + std::to_string(bytes.size()) + hexBytes(bytes) + "\n";
  }
}

}  // namespace orvelo::fixtures
