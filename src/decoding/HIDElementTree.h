#pragma once
// The elements of a HID device, worked out from its report descriptor the way the HID port hands
// them out: one element per Collection, one per field of a variable item (fields beyond the
// item's usages repeat its last usage), one per array item and one per constant item; Input,
// Output and Feature items alike. Cookies are 1, 2, … in descriptor order.
//
// Unlike the touch layout parser this one accepts every legal descriptor (arrays, vendor usages,
// long items, strings and designators are kept or skipped, not refused), but it reads the same
// untrusted bytes with the same care: every item is length-checked, nesting, push depth, field
// sizes and report lengths are capped as the layout parser caps them, and a descriptor that
// would give more than 16,384 elements is refused. A refusal names what failed and where; a
// partial tree is never returned.
//
// Built once per device (at plug-in); a pure function, safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "ports/HidDevice.h"
#include "ports/HIDElement.h"
#include "ports/HidSystem.h"

namespace orvelo {

class HIDElementTree {
 public:
  static constexpr std::size_t kMaxElements = 16384;

  enum class Failure {
    emptyDescriptor,
    descriptorTooLong,   // more than 64 KiB
    truncatedItem,       // an item runs past the end of the descriptor
    reservedItem,        // an item type or main tag the HID standard reserves
    unbalancedCollection,  // End Collection without Collection, or a Collection left open
    collectionDepth,     // more than 64 collections open
    pushDepth,           // more than 32 Push items outstanding
    unbalancedPush,      // Pop without Push, or a Push left outstanding
    invalidReportID,     // Report ID 0 or above 255
    reportSize,          // Report Size outside 1…32 at a data item
    reportCount,         // Report Count outside 1…4096 at a data item
    reportTooLong,       // one report's fields beyond 32,768 bits
    usageRange,          // a usage range that is half given, reversed, across pages or over 4096 usages
    tooManyElements,     // more than 16,384 elements
  };

  struct Error {
    Failure failure;
    std::size_t offset = 0;  // byte offset of the item that failed
    std::int64_t value = 0;  // the offending value, where there is one

    // "reportSize 40 at byte 12"
    std::string describe() const;
    friend bool operator==(const Error&, const Error&) = default;
  };

  static Expected<HIDElementTree, Error> fromDescriptor(std::span<const std::uint8_t> descriptor);

  const std::vector<HIDElement>& elements() const { return elements_; }
  // Whether the descriptor declares report IDs (every report then starts with its ID byte).
  bool numberedReports() const { return numbered_; }
  // The longest report of one kind in bytes, the report ID byte included when reports are
  // numbered; 0 when the descriptor has none of that kind.
  std::size_t maxReportLength(HidReportType type) const;

  // The usages of the top-level application collections of any element list, in order.
  static std::vector<HidUsagePair> applicationUsages(std::span<const HIDElement> elements);

 private:
  std::vector<HIDElement> elements_;
  bool numbered_ = false;
  std::array<std::size_t, 3> maxPayloadBytes_{};  // by HidReportType
};

template <>
struct EnumText<HIDElementTree::Failure> {
  using F = HIDElementTree::Failure;
  static constexpr std::array<std::pair<F, std::string_view>, 14> entries{{
      {F::emptyDescriptor, "emptyDescriptor"},
      {F::descriptorTooLong, "descriptorTooLong"},
      {F::truncatedItem, "truncatedItem"},
      {F::reservedItem, "reservedItem"},
      {F::unbalancedCollection, "unbalancedCollection"},
      {F::collectionDepth, "collectionDepth"},
      {F::pushDepth, "pushDepth"},
      {F::unbalancedPush, "unbalancedPush"},
      {F::invalidReportID, "invalidReportID"},
      {F::reportSize, "reportSize"},
      {F::reportCount, "reportCount"},
      {F::reportTooLong, "reportTooLong"},
      {F::usageRange, "usageRange"},
      {F::tooManyElements, "tooManyElements"},
  }};
};

}  // namespace orvelo
