#pragma once
// A captured, idle touchscreen with its first Device Mode plan and candidate sequence prepared,
// on the mode history harness: every check of a Device Mode write passes until a test breaks one.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "connection/ModeHistoryHarness.h"

namespace orvelo::testsupport {

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A captured touchscreen, idle, with its first Device Mode plan and candidate sequence prepared:
// every check of the write passes.
struct ReadyWrite {
  ModeHistoryHarness h;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<SimHidDevice> device = h.plug();
  std::shared_ptr<InputStreamObservation> observation;
  std::vector<std::uint8_t> report;

  ReadyWrite() {
    h.layer().setDelegate(delegate);
    h.plan(device);
    observation = h.connect(device);
    record().captureLease = TouchCaptureLease::capturedAt(h.clock->uptime());
    const auto& candidate = record().modePlan.value().candidate;
    report = {candidate.reportID};
    report.insert(report.end(), candidate.payload.begin(), candidate.payload.end());
  }
  DeviceConnection& layer() { return h.layer(); }
  HIDDeviceKey key() const { return device->key(); }
  DiscoveredTouchscreen& record() { return *h.record(device); }
  ActivationSendResult write() { return DeviceConnectionTestAccess::rawTransportWrite(layer(), key(), report); }
  std::filesystem::path journalRecord() {
    return *DeviceConnectionTestAccess::modeWriteJournal(layer()).recordURL(ModeHistoryHarness::kVendor,
                                                                            ModeHistoryHarness::kProduct);
  }
  std::vector<std::string> log() {
    const auto* state = layer().runtime().state(key());
    return state ? state->activationLog : std::vector<std::string>{};
  }
};

}  // namespace orvelo::testsupport
