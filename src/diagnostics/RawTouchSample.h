#pragma once
// The records of a raw touch sample: a short user-started recording of a touchscreen's raw input
// reports for support. The status the caller hears, the sample value (window, masks of the bits
// that may be recorded, packets) and the device layer's one running session. Recording itself
// (masks from the descriptor, taking reports, the export) comes with the support report; until
// then the device layer never starts a session.
//
// Values, header-only; main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/Uuid.h"
#include "ports/HidDevice.h"

namespace orvelo {

// ready: finished with at least one report and still exportable; recording: inside its window;
// empty: finished without a report; expired: kept its minute and dropped; discarded: dropped by
// the user or because the input session changed.
struct RawTouchSampleStatus {
  struct Ready {
    std::int64_t reportCount = 0;
    std::int64_t byteCount = 0;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Recording {
    friend bool operator==(const Recording&, const Recording&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct Expired {
    friend bool operator==(const Expired&, const Expired&) = default;
  };
  struct Discarded {
    friend bool operator==(const Discarded&, const Discarded&) = default;
  };

  std::variant<Ready, Recording, Empty, Expired, Discarded> value = Recording{};

  static RawTouchSampleStatus ready(std::int64_t reportCount, std::int64_t byteCount) {
    return {Ready{reportCount, byteCount}};
  }
  static RawTouchSampleStatus recording() { return {Recording{}}; }
  static RawTouchSampleStatus empty() { return {Empty{}}; }
  static RawTouchSampleStatus expired() { return {Expired{}}; }
  static RawTouchSampleStatus discarded() { return {Discarded{}}; }

  bool isRecording() const { return std::holds_alternative<Recording>(value); }

  friend bool operator==(const RawTouchSampleStatus&, const RawTouchSampleStatus&) = default;
};

// Times are seconds of system uptime.
struct RawTouchSample {
  struct Packet {
    std::int64_t milliseconds = 0;      // from startedAt, truncated toward zero
    std::uint8_t reportID = 0;
    std::vector<std::uint8_t> payload;  // the report as delivered, ID byte included when sent
    friend bool operator==(const Packet&, const Packet&) = default;
  };

  double deadline = 0;   // startedAt + 3 s
  double startedAt = 0;
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  // Per eligible input report ID, the bits of its payload that may be recorded.
  std::map<std::uint8_t, std::vector<std::uint8_t>> reportMasks;
  std::vector<Packet> packets;
  std::int64_t bytes = 0;
  RawTouchSampleStatus status = RawTouchSampleStatus::recording();
  std::optional<double> expiresAt;  // set when it becomes ready

  friend bool operator==(const RawTouchSample&, const RawTouchSample&) = default;
};

// The device layer's one running sample session. Its pending deadline or expiry timer is
// cancelled when the session goes.
struct ActiveRawSample {
  using ChangeHandler = std::function<void(const RawTouchSampleStatus&)>;

  Uuid id;
  HIDDeviceKey key;
  Uuid epoch;                          // input epoch of the sampled connection at the start
  std::uint64_t minimumTimestamp = 0;  // host ticks; only later reports are taken
  ChangeHandler onChange;
  RawTouchSample sample;
  std::shared_ptr<WorkItem> timer;

  ActiveRawSample() = default;
  ActiveRawSample(const ActiveRawSample&) = delete;
  ActiveRawSample& operator=(const ActiveRawSample&) = delete;
  ~ActiveRawSample() {
    if (timer) timer->cancel();
  }
};

}  // namespace orvelo
