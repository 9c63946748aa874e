#pragma once
// A raw touch sample: a short user-started recording of a touchscreen's raw input reports for
// support. At most three seconds, 256 reports and 32768 bytes, and only reports whose set bits all
// lie in touch-contact fields (Tip Switch, Contact Identifier, Contact Count, Scan Time, X, Y), so
// that a sample carries nothing of the device but where and when it was touched. A finished sample
// can be exported as JSON for one minute.
//
// RawTouchSample decides eligibility once, when it is made: one mask per input report ID of the
// bits that may be set. Each offered report then costs a map lookup, a byte-wise mask test and one
// append. ActiveRawSample is the device layer's one running session around a sample.
//
// Times are seconds of system uptime, passed in by the caller. Values; main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "decoding/HIDFeatureLayout.h"
#include "foundation/Files.h"
#include "foundation/MainQueue.h"
#include "foundation/Result.h"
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

struct RawTouchSample {
  static constexpr double kWindowSeconds = 3.0;
  static constexpr double kKeepSeconds = 60.0;  // how long a ready sample stays exportable
  static constexpr std::int64_t kMaxPackets = 256;
  static constexpr std::int64_t kMaxBytes = 32768;
  static constexpr std::int64_t kMaxPayloadLength = 512;  // longer reports are never eligible

  struct Packet {
    std::int64_t milliseconds = 0;      // from startedAt, truncated toward zero
    std::uint8_t reportID = 0;
    std::vector<std::uint8_t> payload;  // the report as delivered, ID byte included when sent
    friend bool operator==(const Packet&, const Packet&) = default;
  };

  // The exported document: schemaVersion (always 1), the device's IDs and the packets in order.
  struct Export {
    std::int64_t schemaVersion = 1;
    std::int64_t vendorID = 0;
    std::int64_t productID = 0;
    std::vector<Packet> reports;
  };

  // Per eligible input report ID, the bits of its payload that may be set: one byte per payload
  // byte (the report-ID byte not counted).
  using ReportMasks = std::map<std::uint8_t, std::vector<std::uint8_t>>;

  double deadline = 0;   // startedAt + 3 s
  double startedAt = 0;
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  ReportMasks reportMasks;
  std::vector<Packet> packets;
  std::int64_t bytes = 0;  // total length of the packets
  RawTouchSampleStatus status = RawTouchSampleStatus::recording();
  std::optional<double> expiresAt;  // set when it becomes ready

  // Starts recording at `at` with the masks of the descriptor's input reports. None when the
  // descriptor does not parse or has no eligible report.
  static std::optional<RawTouchSample> make(std::span<const std::uint8_t> descriptor, std::int64_t vendorID,
                                            std::int64_t productID, double at);

  // The masks of the eligible reports of a parsed Input layout. A report is eligible when it lies
  // in one Touch Screen application, is fully mapped, has 1...512 payload bytes, a Tip Switch, and
  // only stable absolute touch-contact fields that fit its payload. A report ID the layout lists
  // more than once gets no mask at all, so no ID ever has two.
  static ReportMasks masks(std::span<const HIDFeatureLayout::Report> reports);

  // Offers one input report (`bytes` as delivered) at `at`. Only while recording: past the
  // deadline it finishes instead; a report with no mask, the wrong length or a bit outside its mask
  // is ignored; one that would pass 32768 bytes finishes the sample and is dropped; reaching 256
  // packets or 32768 bytes finishes it.
  void observe(std::uint32_t reportID, std::span<const std::uint8_t> bytes, double at);

  // Ends recording (only while recording): ready with packets, exportable until the earlier of
  // `at` and the deadline plus 60 s; empty without.
  void finish(double at);

  // The export as pretty-printed JSON with sorted keys, payloads in standard Base64. Only a ready
  // sample before its expiry has one; otherwise noSuchFile.
  Expected<std::vector<std::uint8_t>, files::FileError> json(double at) const;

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
