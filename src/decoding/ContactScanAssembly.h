#pragma once
// Frames of touchscreens that split one scan over several input reports ("hybrid" reporting):
// the report has fewer contact slots than the fingers the controller tracks, so the first report
// of a scan carries the scan's Contact Count (above the slots) and the reports after it carry
// Contact Count 0 and the scan's further contacts, told apart by Contact Identifier. The slot only
// says where a contact was carried.
//
// Used by the element-value assembler and by the raw-report decoding, both of which hand over the
// contacts of every slot of a report. A report whose count fits its slots is a scan of its own;
// the owner sends it here only while contacts of a split scan are down, so a finger keeps its
// identifier when others lift. A scan is published when all its contacts have arrived, when the
// next scan opens (a lost continuation), or when the owner's scan wait (kScanWaitMs) passes; an
// incomplete scan keeps the contacts it lacks at their last positions for that one frame, and a
// further wait without a report lets them go, so a lost report never holds a finger down.
//
// A pure value: no clock, no allocation per report once its buffers have grown. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "decoding/ReportContactIDs.h"
#include "decoding/TouchPoint.h"

namespace orvelo {

class ContactScanAssembly {
 public:
  // Contacts a scan may announce; a larger capacity is taken as this many.
  static constexpr std::int64_t kMaxCapacity = 40;
  // How long the rest of a scan may take to arrive, in milliseconds.
  static constexpr std::int64_t kScanWaitMs = 100;

  // What one slot of a report carried. Coordinates are already normalised (0...32767).
  struct SlotContact {
    std::uint8_t contactID = 0;
    bool touching = false;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
  };

  // What one report publishes: a scan it cut short (its continuation was lost), then the scan it
  // completed. Either may be absent.
  struct Frames {
    std::optional<TouchFrame> interrupted;
    std::optional<TouchFrame> completed;
  };

  // The number of contacts a report with `slots` slots may announce: Contact Count Maximum's
  // logical maximum when declared, else the Contact Count's, capped at kMaxCapacity; never fewer
  // than the slots.
  static std::int64_t capacityOf(std::size_t slots, std::optional<std::int64_t> countMaximumLogicalMax,
                                 std::optional<std::int64_t> countLogicalMax);

  // With followsOneContact (a single-slot controller not yet proven to report fingers apart,
  // whose every report then comes here): frames show only the first contact down, until it lifts;
  // the others are left out until every contact is up.
  ContactScanAssembly(std::size_t slots, std::int64_t capacity, bool followsOneContact = false);

  std::size_t slots() const { return slots_; }
  std::int64_t capacity() const { return capacity_; }
  // Whether this layout can split a scan at all.
  bool splitsScans() const { return capacity_ > static_cast<std::int64_t>(slots_); }
  // Whether a report with this Contact Count belongs here: it opens a split scan, or a split
  // scan is open, or contacts of one are still down.
  bool takes(std::int64_t contactCount) const {
    return splitsScans() &&
           (followsOne_ || contactCount > static_cast<std::int64_t>(slots_) || scan_ || !held_.empty());
  }
  // Whether a split scan is open or its contacts are down: the owner's own framing waits.
  bool active() const { return scan_.has_value() || !held_.empty(); }
  // Whether the owner should run its scan wait: a scan is open, or kept contacts await a report.
  bool awaitsReport() const { return scan_.has_value() || !stale_.empty(); }

  // One report: its Contact Count, its Scan Time (absent when the layout has none) and every slot.
  Frames observe(std::int64_t contactCount, std::optional<std::int64_t> scanTime, std::span<const SlotContact> slots);
  // The scan wait passed without the rest of the scan: the open scan is published as it stands;
  // without one, contacts kept from an incomplete scan are let go.
  std::optional<TouchFrame> scanWaitElapsed();
  // A new input stream: nothing open, nothing down.
  void reset();

 private:
  struct Scan {
    std::int64_t expected = 0;
    std::optional<std::int64_t> scanTime;
    std::int64_t received = 0;
  };

  void take(std::span<const SlotContact> slots);
  TouchFrame publish(bool complete);
  TouchFrame follow(TouchFrame frame);

  std::size_t slots_;
  std::int64_t capacity_;
  std::optional<Scan> scan_;
  std::vector<SlotContact> arrived_;  // the open scan's contacts, in arrival order
  TouchFrame held_;                   // the last published frame, sorted by contactID
  ReportContactIDs stale_;            // contacts of held_ kept at their last positions
  bool followsOne_ = false;
  std::optional<std::uint8_t> followed_;  // the one contact shown, while it is down
  bool awaitingAllUp_ = false;            // the followed contact lifted while others stayed
  std::vector<std::uint8_t> arrivedOrder_;  // touching contacts of the scan last published, as carried
};

}  // namespace orvelo
