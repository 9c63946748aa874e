#pragma once
// The logical minimum and maximum of one axis as a descriptor declares it, and the one
// normalisation to 0...32767 that all decoders use.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <nlohmann/json_fwd.hpp>

namespace orvelo {

struct AxisRange {
  std::int64_t logicalMin = 0;
  std::int64_t logicalMax = 0;

  constexpr AxisRange() = default;
  constexpr AxisRange(std::int64_t logicalMin, std::int64_t logicalMax) : logicalMin(logicalMin), logicalMax(logicalMax) {}
  // 0...logicalMax.
  static constexpr AxisRange upTo(std::int64_t logicalMax) { return AxisRange(0, logicalMax); }

  constexpr bool isValid() const { return logicalMin < logicalMax; }
  // logicalMax - logicalMin for a valid range, else 0. Never overflows.
  constexpr std::uint64_t span() const {
    return isValid() ? static_cast<std::uint64_t>(logicalMax) - static_cast<std::uint64_t>(logicalMin) : 0;
  }

  // Scales a raw logical value into 0...32767: min maps to 0 and max to 32767 exactly, values
  // outside the range are clamped first. A degenerate or reversed range clamps the raw value
  // itself into 0...32767. Exact for any pair of 64-bit bounds (128-bit intermediate).
  constexpr std::uint16_t normalize(std::int64_t value) const {
    if (logicalMax <= logicalMin) {
      if (value < 0) return 0;
      if (value > 32767) return 32767;
      return static_cast<std::uint16_t>(value);
    }
    const std::int64_t clamped = value < logicalMin ? logicalMin : (value > logicalMax ? logicalMax : value);
    const std::uint64_t offset = static_cast<std::uint64_t>(clamped) - static_cast<std::uint64_t>(logicalMin);
    const std::uint64_t width = span();
    // Every range a HID field can declare (32-bit bounds) takes the 64-bit path, where
    // offset * 32767 cannot overflow; the 128-bit division is several times slower.
    if (width < (std::uint64_t{1} << 48)) return static_cast<std::uint16_t>(offset * 32767u / width);
    const auto scaled = static_cast<unsigned __int128>(offset) * 32767u / width;
    return scaled > 65535u ? std::uint16_t{65535} : static_cast<std::uint16_t>(scaled);
  }

  struct Candidate;
  struct Resolution;

  // Chooses one declared range among several candidate elements by the widest-span policy:
  // candidates in a preferred touch scope win over the rest; valid ranges over invalid ones; then
  // the larger span, then the smaller minimum, then the larger maximum; the earliest of equal
  // ranges wins. `disagreement` says the considered pool held more than one distinct range.
  // Absent only for an empty list. The chosen range is invalid only when no candidate was valid.
  static std::optional<Resolution> resolve(std::span<const Candidate> candidates);

  friend constexpr bool operator==(const AxisRange&, const AxisRange&) = default;
};

// AxisRange::normalize of one range fixed in advance, for decoders that scale every contact of
// every report: a reciprocal worked out once replaces the division, with the same result for every
// value. Over a range narrower than 2^32 (every range a HID field can declare) the product
// offset × 32767 is below 2^47, so a double holds it exactly and the quotient's error stays under
// 2^-37, while a quotient that is not a whole number lies at least 2^-32 below the next one: the
// 2^-34 added lifts exact quotients the error may have lowered and no other. Wider or degenerate
// ranges and values outside the range take normalize itself.
class AxisScale {
 public:
  AxisScale() = default;
  explicit AxisScale(AxisRange range)
      : range_(range),
        inverse_(range.isValid() ? 1.0 / static_cast<double>(range.span()) : 0),
        fast_(range.isValid() && range.span() < (std::uint64_t{1} << 32)) {}

  std::uint16_t operator()(std::int64_t value) const {
    if (!fast_ || value < range_.logicalMin || value > range_.logicalMax) return range_.normalize(value);
    return scaled(value);
  }
  // The same for a value the caller has already checked against the range, as a decoder does
  // when it reads the field: the comparisons are not repeated.
  std::uint16_t scaleWithinRange(std::int64_t value) const { return fast_ ? scaled(value) : range_.normalize(value); }

  const AxisRange& range() const { return range_; }

 private:
  std::uint16_t scaled(std::int64_t value) const {
    const std::uint64_t offset = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(range_.logicalMin);
    return static_cast<std::uint16_t>(static_cast<double>(offset * 32767u) * inverse_ + 0x1p-34);
  }

  AxisRange range_;
  double inverse_ = 0;
  bool fast_ = false;
};

// One declared range and whether the element declaring it lies inside a preferred touch
// collection (see DigitizerScope).
struct AxisRange::Candidate {
  AxisRange range;
  bool inPreferredScope = false;
  friend constexpr bool operator==(const Candidate&, const Candidate&) = default;
};

struct AxisRange::Resolution {
  AxisRange range;
  bool disagreement = false;
  friend constexpr bool operator==(const Resolution&, const Resolution&) = default;
};

// {"logicalMin": ..., "logicalMax": ...}
void to_json(nlohmann::json& json, const AxisRange& range);

}  // namespace orvelo

template <>
struct std::hash<orvelo::AxisRange> {
  std::size_t operator()(const orvelo::AxisRange& r) const noexcept {
    return std::hash<std::int64_t>{}(r.logicalMin) ^ (std::hash<std::int64_t>{}(r.logicalMax) * 0x9E3779B97F4A7C15ULL);
  }
};
