#pragma once
// Holds a connection's element input back after a (re)open while a finger may still be down: the
// gate stays shut until every Tip Switch that went down has come up again, and opens with the
// first value after that all-up moment.
//
// The element-value callback feeds it only values from the preferred touch scope that are a Tip
// Switch (0 or 1) or arrive while the gate waits; other values never reach it. Timestamps are HID
// host ticks. A plain value inside the connection's input observation; main thread only.

#include <cstdint>
#include <optional>
#include <set>

namespace orvelo {

struct ReopenedElementGate {
  // A Tip Switch transition: the element's cookie and whether the tip went down.
  struct Tip {
    std::uint32_t cookie = 0;
    bool isDown = false;
  };

  // Element input is held back until every tip lifted once.
  bool waitingForLift = false;
  // Cookies of the Tip Switch elements now down.
  std::set<std::uint32_t> pressedTips;
  // When the last pressed tip lifted while waiting; the gate opens with the next, newer value.
  std::optional<std::uint64_t> liftTimestamp;
  // Newest accepted timestamp; values older than it, and values stamped 0, are ignored.
  std::uint64_t lastTimestamp = 0;

  void observe(std::uint64_t timestamp, std::optional<Tip> tip);

  friend bool operator==(const ReopenedElementGate&, const ReopenedElementGate&) = default;
};

}  // namespace orvelo
