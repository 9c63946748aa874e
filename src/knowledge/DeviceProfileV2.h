#pragma once
// A device profile, document format version 2: what is known about one model of touch
// controller before it is opened. How to recognise it (matchers), how to switch it into
// multi-touch mode (activation reports, with an optional reviewed baseline that undoes an
// interrupted switch), how its element values are framed, and descriptive facts that are carried
// along but decide nothing.
//
// All types are immutable values, compared field by field. Decoding is strict about shape (a
// missing required key, a wrong JSON type, an unknown enumeration text or an out-of-range
// passiveButtonReportID fails the whole document) and lenient about the text syntaxes inside
// strings: a matcher value that is not a hexadecimal number, a malformed digest or payload decodes
// fine and only makes the matching and parsing operations answer no.
//
// Profiles come from files anyone can write; every reader here checks before it reads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decoding/ProfileFlushPolicy.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct DeviceProfileV2 {
  // Why a document (or one nested object) was rejected: the key path of the offending value
  // ("quirks.featureReportActivation[0].reportID") and what was wrong with it.
  using DecodeError = JsonError;

  // One way to recognise a controller. Every value is text, numbers included; a value that does
  // not read in its syntax makes the matcher fit nothing (see DeviceProfileStore::matches).
  struct Matcher {
    std::string vid{};                            // hexadecimal number: USB vendor ID
    std::optional<std::string> pid{};             // hexadecimal number: USB product ID; absent: any
    std::optional<std::string> usagePage{};       // hexadecimal number: primary HID usage page
    std::optional<std::string> usage{};           // hexadecimal number: primary HID usage
    std::optional<std::string> descriptorHash{};  // matcher digest: optional "sha256:" + 64 hex digits

    // The hexadecimal number syntax: an optional "0x"/"0X" prefix (once), an optional sign, one or
    // more hex digits, nothing else, within the signed 64-bit range.
    static std::optional<std::int64_t> parseHex(std::string_view text);

    // `vid` as a number, 0 when it is not one.
    std::int64_t vendorID() const;
    // `pid` as a number; absent when `pid` is absent or not a number.
    std::optional<std::int64_t> productID() const;

    static Expected<Matcher, DecodeError> fromJSON(const nlohmann::json& json);
    friend bool operator==(const Matcher&, const Matcher&) = default;
  };

  enum class Interpreter { genericHIDTouch, windowsPrecisionTouchpad, legacy0x2575 };

  struct Quirks {
    using FlushPolicy = ProfileFlushPolicy;

    // One way of switching the controller into multi-touch mode: report `reportID` written with
    // the payload `bytes` (after the report ID).
    struct ActivationReport {
      enum class ReportType { feature, output };

      std::int64_t reportID = 0;     // consumers use only 0...255
      std::string bytes;             // payload text: space-separated two-digit hex tokens
      std::optional<ReportType> reportType{};
      std::optional<bool> expectAck{};
      std::optional<std::string> descriptorHash{};  // report digest: exactly 64 hex digits, no prefix
      std::optional<std::uint8_t> passiveButtonReportID{};
      std::optional<std::string> recoveryBaselineBytes{};  // payload text of the pre-switch mode

      ActivationReport() = default;
      ActivationReport(std::int64_t reportID, std::string bytes, std::optional<ReportType> reportType = std::nullopt,
                       std::optional<bool> expectAck = std::nullopt,
                       std::optional<std::string> descriptorHash = std::nullopt,
                       std::optional<std::uint8_t> passiveButtonReportID = std::nullopt,
                       std::optional<std::string> recoveryBaselineBytes = std::nullopt);

      // The strict payload syntax: tokens separated by U+0020 (runs, leading and trailing spaces
      // allowed), each exactly two ASCII hex digits, at least one token. Anything else: absent.
      static std::optional<std::vector<std::uint8_t>> parsePayload(std::string_view text);

      // `bytes` read leniently: every space-separated token that reads as a hex number up to 0xFF,
      // others skipped. Only the older flat profile view uses it.
      std::vector<std::uint8_t> byteArray() const;

      // Whether this entry applies to a controller with the observed descriptor digest. An entry
      // without a digest applies to every controller, also when nothing was observed.
      bool matchesDescriptor(const std::optional<std::string>& observedHash) const;

      // The report that puts the controller back into the mode it was in before the switch
      // (report ID then the reviewed baseline payload), or nothing unless the entry names a
      // matching digest, is a feature report with this non-zero report ID, and both payloads are
      // valid, of equal length and different.
      std::optional<std::vector<std::uint8_t>> recoveryBaseline(std::uint8_t reportID,
                                                                const std::optional<std::string>& observedHash) const;

      static Expected<ActivationReport, DecodeError> fromJSON(const nlohmann::json& json);
      friend bool operator==(const ActivationReport&, const ActivationReport&) = default;
    };

    struct Axis {
      std::optional<bool> invertX{};
      std::optional<bool> invertY{};
      std::optional<bool> swapXY{};
      static Expected<Axis, DecodeError> fromJSON(const nlohmann::json& json);
      friend bool operator==(const Axis&, const Axis&) = default;
    };

    struct LogicalRange {
      std::optional<std::int64_t> maxX{};
      std::optional<std::int64_t> maxY{};
      static Expected<LogicalRange, DecodeError> fromJSON(const nlohmann::json& json);
      friend bool operator==(const LogicalRange&, const LogicalRange&) = default;
    };

    std::optional<std::vector<ActivationReport>> featureReportActivation{};  // in the author's order
    std::optional<std::vector<std::int64_t>> slotMap{};
    std::optional<std::int64_t> maxContacts{};
    std::optional<Axis> axis{};
    std::optional<LogicalRange> logicalRange{};
    std::optional<FlushPolicy> flushPolicy{};
    std::optional<std::int64_t> watchdogIntervalMs{};  // milliseconds

    static Expected<Quirks, DecodeError> fromJSON(const nlohmann::json& json);
    friend bool operator==(const Quirks&, const Quirks&) = default;
  };

  // Raw corner points of the touch surface, in the controller's logical units.
  struct Calibration {
    struct Point {
      std::int64_t x = 0;
      std::int64_t y = 0;
      static Expected<Point, DecodeError> fromJSON(const nlohmann::json& json);
      friend bool operator==(const Point&, const Point&) = default;
    };
    Point topLeft;
    Point topRight;
    Point bottomLeft;
    Point bottomRight;
    static Expected<Calibration, DecodeError> fromJSON(const nlohmann::json& json);
    friend bool operator==(const Calibration&, const Calibration&) = default;
  };

  std::int64_t schemaVersion = 2;  // the profile store accepts only 2
  std::string id;                  // the store keeps one profile per id
  std::string name;
  std::optional<std::string> contributor{};
  std::optional<std::string> notes{};
  std::vector<Matcher> matchers;  // applies when any one fits; empty fits nothing
  std::optional<Interpreter> interpreter{};
  std::optional<Quirks> quirks{};
  std::optional<Calibration> calibration{};

  // One JSON document. Fails on invalid JSON as well as on every shape rule above.
  static Expected<DeviceProfileV2, DecodeError> decode(std::span<const std::uint8_t> bytes);
  static Expected<DeviceProfileV2, DecodeError> decode(std::string_view text);
  // One parsed JSON value.
  static Expected<DeviceProfileV2, DecodeError> fromJSON(const nlohmann::json& json);

  friend bool operator==(const DeviceProfileV2&, const DeviceProfileV2&) = default;
};

template <>
struct EnumText<DeviceProfileV2::Interpreter> {
  static constexpr std::array<std::pair<DeviceProfileV2::Interpreter, std::string_view>, 3> entries{{
      {DeviceProfileV2::Interpreter::genericHIDTouch, "GenericHIDTouch"},
      {DeviceProfileV2::Interpreter::windowsPrecisionTouchpad, "WindowsPrecisionTouchpad"},
      {DeviceProfileV2::Interpreter::legacy0x2575, "Legacy0x2575"},
  }};
};

template <>
struct EnumText<DeviceProfileV2::Quirks::ActivationReport::ReportType> {
  using ReportType = DeviceProfileV2::Quirks::ActivationReport::ReportType;
  static constexpr std::array<std::pair<ReportType, std::string_view>, 2> entries{{
      {ReportType::feature, "feature"},
      {ReportType::output, "output"},
  }};
};

// Encoding: the keys of the format, sorted; absent optionals are left out, never written as null.
void to_json(nlohmann::json& json, const DeviceProfileV2& profile);
void to_json(nlohmann::json& json, const DeviceProfileV2::Matcher& matcher);
void to_json(nlohmann::json& json, const DeviceProfileV2::Quirks& quirks);
void to_json(nlohmann::json& json, const DeviceProfileV2::Quirks::ActivationReport& report);
void to_json(nlohmann::json& json, const DeviceProfileV2::Quirks::Axis& axis);
void to_json(nlohmann::json& json, const DeviceProfileV2::Quirks::LogicalRange& range);
void to_json(nlohmann::json& json, const DeviceProfileV2::Calibration& calibration);
void to_json(nlohmann::json& json, const DeviceProfileV2::Calibration::Point& point);

}  // namespace orvelo
