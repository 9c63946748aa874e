#pragma once
// The layout of a USB HID report descriptor: for one kind of main item (Input or Feature), every
// report of that kind with its report ID, payload length and one Field per variable data field.
//
// The parser reads the short-item grammar of HID 1.11 and accepts only the subset touch
// controllers use; whatever it cannot lay out exactly is rejected whole, so no decoder ever
// guesses at a bit position. The bytes come from the device and are untrusted: every read is
// length-checked, nesting and push depth are capped, and a report is capped at 4096 bytes.
// A pure function; safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"

namespace orvelo {

struct HIDFeatureLayout {
  // Main-item tags of the two kinds the callers lay out.
  static constexpr std::uint8_t kInputTag = 8;
  static constexpr std::uint8_t kFeatureTag = 11;

  enum class LayoutError {
    malformed,                // the bytes break the item grammar or its nesting
    unsupported,              // a legal item or construct this parser does not lay out
    inputArrayUnsupported,    // an array input item where only variables are accepted
    usageMappingUnsupported,  // an input item whose usages do not match its fields one to one
    reportLimitsExceeded,     // Report Size, Report Count or a report's total size beyond the limits
  };

  // One variable data field. Collection identities are the byte offset just past the Collection
  // item; they are only compared for equality (fields with one fingerCollection form one finger).
  // A parse may hold tens of thousands of fields, so they stay compact: offsets, widths and
  // identities fit 32 bits (a report has at most 32,768 bits, a descriptor at most 64 KiB).
  struct Field {
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    std::int32_t bitOffset = 0;  // in the payload (report ID byte excluded); bit n is bit n%8 of byte n/8
    std::int32_t bitWidth = 0;   // 1...32
    std::int64_t logicalMinimum = 0;
    std::int64_t logicalMaximum = 0;
    std::optional<std::int32_t> configurationApplication;  // enclosing Device Configuration application
    // Input parse only:
    std::optional<std::int32_t> touchScreenApplication;  // enclosing Touch Screen application
    std::optional<std::int32_t> fingerCollection;        // enclosing Finger collection inside it
    std::optional<std::int32_t> unnamedTouchCollection;  // outermost usage-less Physical/Logical inside it
    std::optional<std::int32_t> inputVariableIndex;      // position within its main item, 0-based
    std::optional<std::int32_t> inputVariableCount;      // Report Count of its main item
    bool stableAbsolute = false;  // Absolute, not Volatile (and for Input not Buffered Bytes)

    friend bool operator==(const Field&, const Field&) = default;
  };

  struct Report {
    std::uint8_t id = 0;             // 0 for reports declared before (or without) any Report ID item
    std::int64_t payloadLength = 0;  // bytes without the report ID byte, a partial last byte counting
    std::vector<Field> fields;       // in descriptor order
    // Input parse only: a non-constant input item was skipped instead of laid out.
    std::optional<bool> containsUnmappedInput;
    // Input parse only: a non-constant input item lies inside a Touch Screen application.
    std::optional<bool> containsTouchScreenInput;

    friend bool operator==(const Report&, const Report&) = default;
  };

  // At most this many fields across all reports of one parse; a descriptor that declares more is
  // refused with reportLimitsExceeded. Real touchscreens declare a few hundred at most; the cap
  // bounds what a hostile descriptor can make a parse allocate.
  static constexpr std::size_t kMaxFieldsPerParse = 65536;

  // Lays out every report of the kind named by `reportTag` (kInputTag or kFeatureTag), ascending
  // by report ID; an empty list when the descriptor has no data item of that kind.
  static Expected<std::vector<Report>, LayoutError> parse(std::span<const std::uint8_t> descriptor,
                                                          std::uint8_t reportTag);
};

template <>
struct EnumText<HIDFeatureLayout::LayoutError> {
  using E = HIDFeatureLayout::LayoutError;
  static constexpr std::array<std::pair<E, std::string_view>, 5> entries{{
      {E::malformed, "malformed"},
      {E::unsupported, "unsupported"},
      {E::inputArrayUnsupported, "inputArrayUnsupported"},
      {E::usageMappingUnsupported, "usageMappingUnsupported"},
      {E::reportLimitsExceeded, "reportLimitsExceeded"},
  }};
};

// JSON keys are the member names; absent optionals are left out. An error encodes as its text.
void to_json(nlohmann::json& json, const HIDFeatureLayout::Field& field);
void to_json(nlohmann::json& json, const HIDFeatureLayout::Report& report);
void to_json(nlohmann::json& json, HIDFeatureLayout::LayoutError error);

}  // namespace orvelo
