/*
 * Turns version 2 profile documents into values and back, and reads the text syntaxes their
 * strings carry. Each type has a JsonDecoder specialization that lists its keys through
 * ObjectReader, and every fromJSON and decode forwards to it, so a nested object decodes by the
 * same rules whether alone or inside a document. String contents are checked only when asked:
 * parseHex reads matcher numbers, parsePayload reads payload text strictly and byteArray
 * leniently, and recoveryBaseline chains the digest, type, ID and payload checks. The to_json
 * overloads write the same keys back, nesting through one another.
 */
#include "knowledge/DeviceProfileV2.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "foundation/JsonCoding.h"
#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

using json::Json;
using ActivationReport = DeviceProfileV2::Quirks::ActivationReport;

using ascii::hexDigitValue;


// Report digests must be bare: a "sha256:" prefix makes this false, unlike a matcher's digest,
// which the store accepts with the prefix.
bool isHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return hexDigitValue(c) >= 0; });
}

// Pieces of `text` between U+0020 characters, empty pieces dropped.
std::vector<std::string_view> spaceSeparated(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Runs of spaces and spaces at either end yield no pieces: " 0A  1B " gives "0A" then "1B", and
  // empty or all-space text gives none. The loop ends once no further space is found.
  while (start <= text.size()) {
    const auto end = text.find(' ', start);
    const auto stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

}  // namespace

// Whole-object decoders in the shared strict style: required keys must be present and not null,
// optional keys that are missing or null are absent, other keys are ignored.

template <>
struct json::JsonDecoder<DeviceProfileV2::Matcher> {
  static Expected<DeviceProfileV2::Matcher, JsonError> decode(const json::Json& value) {
    DeviceProfileV2::Matcher m;
    json::ObjectReader in(value);
    // Matcher values stay text here; whether they read as hex numbers is decided only when the
    // store matches, so an unreadable "vid" still decodes.
    in.required("vid", m.vid)
        .optional("pid", m.pid)
        .optional("usagePage", m.usagePage)
        .optional("usage", m.usage)
        .optional("descriptorHash", m.descriptorHash);
    return in.finish(std::move(m));
  }
};

template <>
struct json::JsonDecoder<ActivationReport> {
  static Expected<ActivationReport, JsonError> decode(const json::Json& value) {
    ActivationReport r;
    json::ObjectReader in(value);
    // reportID decodes as any 64-bit integer; consumers narrow it later, DeviceProfile::find by
    // testing 0 to 255 and recoveryBaseline by comparing it with a byte-sized ID.
    in.required("reportID", r.reportID)
        .required("bytes", r.bytes)
        .optional("reportType", r.reportType)
        .optional("expectAck", r.expectAck)
        .optional("descriptorHash", r.descriptorHash)
        .optional("passiveButtonReportID", r.passiveButtonReportID)
        .optional("recoveryBaselineBytes", r.recoveryBaselineBytes);
    return in.finish(std::move(r));
  }
};

template <>
struct json::JsonDecoder<DeviceProfileV2::Quirks::Axis> {
  static Expected<DeviceProfileV2::Quirks::Axis, JsonError> decode(const json::Json& value) {
    DeviceProfileV2::Quirks::Axis a;
    json::ObjectReader in(value);
    in.optional("invertX", a.invertX).optional("invertY", a.invertY).optional("swapXY", a.swapXY);
    return in.finish(std::move(a));
  }
};

template <>
struct json::JsonDecoder<DeviceProfileV2::Quirks::LogicalRange> {
  static Expected<DeviceProfileV2::Quirks::LogicalRange, JsonError> decode(const json::Json& value) {
    DeviceProfileV2::Quirks::LogicalRange r;
    json::ObjectReader in(value);
    in.optional("maxX", r.maxX).optional("maxY", r.maxY);
    return in.finish(std::move(r));
  }
};

template <>
struct json::JsonDecoder<DeviceProfileV2::Quirks> {
  static Expected<DeviceProfileV2::Quirks, JsonError> decode(const json::Json& value) {
    DeviceProfileV2::Quirks q;
    json::ObjectReader in(value);
    // Every key is optional, so an empty "quirks" object decodes to a Quirks with everything
    // absent.
    in.optional("featureReportActivation", q.featureReportActivation)
        .optional("slotMap", q.slotMap)
        .optional("maxContacts", q.maxContacts)
        .optional("axis", q.axis)
        .optional("logicalRange", q.logicalRange)
        .optional("flushPolicy", q.flushPolicy)
        .optional("watchdogIntervalMs", q.watchdogIntervalMs);
    return in.finish(std::move(q));
  }
};

template <>
struct json::JsonDecoder<DeviceProfileV2::Calibration::Point> {
  static Expected<DeviceProfileV2::Calibration::Point, JsonError> decode(const json::Json& value) {
    DeviceProfileV2::Calibration::Point p;
    json::ObjectReader in(value);
    in.required("x", p.x).required("y", p.y);
    return in.finish(std::move(p));
  }
};

template <>
struct json::JsonDecoder<DeviceProfileV2::Calibration> {
  static Expected<DeviceProfileV2::Calibration, JsonError> decode(const json::Json& value) {
    DeviceProfileV2::Calibration c;
    json::ObjectReader in(value);
    // All four corners are required, and each Point requires both coordinates, so a partial
    // calibration fails the whole document.
    in.required("topLeft", c.topLeft)
        .required("topRight", c.topRight)
        .required("bottomLeft", c.bottomLeft)
        .required("bottomRight", c.bottomRight);
    return in.finish(std::move(c));
  }
};

template <>
struct json::JsonDecoder<DeviceProfileV2> {
  static Expected<DeviceProfileV2, JsonError> decode(const json::Json& value) {
    DeviceProfileV2 p;
    json::ObjectReader in(value);
    // Any integer schemaVersion decodes; the store rejects values other than 2 afterwards and
    // records the version it found.
    in.required("schemaVersion", p.schemaVersion)
        .required("id", p.id)
        .required("name", p.name)
        .optional("contributor", p.contributor)
        .optional("notes", p.notes)
        .required("matchers", p.matchers)
        .optional("interpreter", p.interpreter)
        .optional("quirks", p.quirks)
        .optional("calibration", p.calibration);
    return in.finish(std::move(p));
  }
};

// ---- Matcher ---------------------------------------------------------------------------------

std::optional<std::int64_t> DeviceProfileV2::Matcher::parseHex(std::string_view text) {
  // The prefix is taken before the sign, so "0x-1A" reads as -26, while "-0x1A" fails because its
  // "x" is not a hex digit.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Reached by "", "0x", "+" or "0x-", which carry no digits.
  if (text.empty()) return std::nullopt;
  // Magnitude limit: 2^63 - 1 for positive values, 2^63 for the most negative one.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    // Rejects before multiplying: magnitude * 16 + digit stays within limit exactly when magnitude
    // is at most (limit - digit) / 16, so the unsigned value never wraps. "7FFFFFFFFFFFFFFF"
    // passes, and "8000000000000000" fails unless negated.
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / 16u) return std::nullopt;
    magnitude = magnitude * 16u + static_cast<std::uint64_t>(digit);
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // Only a magnitude of 2^63, as in "-8000000000000000", gets here; 2^63 does not fit a signed
  // 64-bit value, so it cannot be cast and negated like the others.
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

// An unreadable vid and "0" both give 0, so DeviceProfile::find treats such a matcher as naming
// vendor 0.
std::int64_t DeviceProfileV2::Matcher::vendorID() const { return parseHex(vid).value_or(0); }

std::optional<std::int64_t> DeviceProfileV2::Matcher::productID() const {
  // An absent pid and an unreadable one both come back absent, and DeviceProfile::find treats
  // either as fitting any product.
  if (!pid) return std::nullopt;
  return parseHex(*pid);
}

Expected<DeviceProfileV2::Matcher, DeviceProfileV2::DecodeError> DeviceProfileV2::Matcher::fromJSON(const Json& value) {
  return json::decode<Matcher>(value);
}

// ---- Activation report -----------------------------------------------------------------------

ActivationReport::ActivationReport(std::int64_t reportID, std::string bytes, std::optional<ReportType> reportType,
                                   std::optional<bool> expectAck, std::optional<std::string> descriptorHash,
                                   std::optional<std::uint8_t> passiveButtonReportID,
                                   std::optional<std::string> recoveryBaselineBytes)
    : reportID(reportID),
      bytes(std::move(bytes)),
      reportType(reportType),
      expectAck(expectAck),
      descriptorHash(std::move(descriptorHash)),
      passiveButtonReportID(passiveButtonReportID),
      recoveryBaselineBytes(std::move(recoveryBaselineBytes)) {}

// Strict reading: " 01 0a" gives {0x01, 0x0A}, while "1 0A" or "0x01" makes the whole text absent.
std::optional<std::vector<std::uint8_t>> ActivationReport::parsePayload(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (const auto piece : spaceSeparated(text)) {
    if (piece.size() != 2) return std::nullopt;
    const int high = hexDigitValue(piece[0]);
    const int low = hexDigitValue(piece[1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  // Empty or all-space text has no tokens and reads as absent, not as an empty payload.
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> ActivationReport::byteArray() const {
  std::vector<std::uint8_t> out;
  for (auto piece : spaceSeparated(bytes)) {
    // An unsigned 8-bit base-16 number: optional sign, digits, value at most 0xFF ("-0" is 0).
    bool negative = false;
    // front() is safe here because spaceSeparated never yields an empty piece; a sign on its own
    // leaves nothing and is skipped below.
    if (piece.front() == '+' || piece.front() == '-') {
      negative = piece.front() == '-';
      piece.remove_prefix(1);
    }
    if (piece.empty()) continue;
    unsigned value = 0;
    bool valid = true;
    for (const char c : piece) {
      const int digit = hexDigitValue(c);
      if (digit < 0) {
        valid = false;
        break;
      }
      // Capping at 0x100 stops a long token from wrapping round to a small value: "100" ends at
      // 0x100 and is skipped, while "000FF" still gives 0xFF.
      value = std::min(value * 16u + static_cast<unsigned>(digit), 0x100u);  // saturate past 0xFF
    }
    // "-0" gives 0, "-01" and "1FF" are skipped, and "+FF" gives 0xFF; unlike parsePayload,
    // one-digit tokens such as "A" are kept.
    if (!valid || value > 0xFF || (negative && value != 0)) continue;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

bool ActivationReport::matchesDescriptor(const std::optional<std::string>& observedHash) const {
  if (!descriptorHash) return true;
  // A stored digest that is not 64 bare hex digits matches nothing, even when the observed text is
  // identical; the comparison ignores ASCII case.
  if (!isHexDigest(*descriptorHash)) return false;
  if (!observedHash) return false;
  return ascii::lowercased(*descriptorHash) == ascii::lowercased(*observedHash);
}

std::optional<std::vector<std::uint8_t>> ActivationReport::recoveryBaseline(
    std::uint8_t forReportID, const std::optional<std::string>& observedHash) const {
  // An entry without a digest applies everywhere through matchesDescriptor, but it gets no
  // recovery report, because the digest is required here.
  if (!descriptorHash || !matchesDescriptor(observedHash)) return std::nullopt;
  if (reportType != ReportType::feature) return std::nullopt;
  // A zero ID is refused, and a reportID outside 0 to 255 never equals the byte-sized argument.
  if (forReportID == 0 || static_cast<std::int64_t>(forReportID) != reportID) return std::nullopt;
  if (!recoveryBaselineBytes) return std::nullopt;
  const auto baseline = parsePayload(*recoveryBaselineBytes);
  if (!baseline) return std::nullopt;
  const auto payload = parsePayload(bytes);
  if (!payload) return std::nullopt;
  // The baseline must have the activation payload's length and differ from it; e.g. reportID 2,
  // bytes "02 00" and baseline "01 00" give {0x02, 0x01, 0x00}.
  if (baseline->size() != payload->size() || *baseline == *payload) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(baseline->size() + 1);
  out.push_back(forReportID);
  out.insert(out.end(), baseline->begin(), baseline->end());
  return out;
}

Expected<ActivationReport, DeviceProfileV2::DecodeError> ActivationReport::fromJSON(const Json& value) {
  return json::decode<ActivationReport>(value);
}

// ---- Remaining nested types -----------------------------------------------------------------

Expected<DeviceProfileV2::Quirks::Axis, DeviceProfileV2::DecodeError> DeviceProfileV2::Quirks::Axis::fromJSON(const Json& value) {
  return json::decode<Axis>(value);
}

Expected<DeviceProfileV2::Quirks::LogicalRange, DeviceProfileV2::DecodeError> DeviceProfileV2::Quirks::LogicalRange::fromJSON(
    const Json& value) {
  return json::decode<LogicalRange>(value);
}

Expected<DeviceProfileV2::Quirks, DeviceProfileV2::DecodeError> DeviceProfileV2::Quirks::fromJSON(const Json& value) {
  return json::decode<Quirks>(value);
}

Expected<DeviceProfileV2::Calibration::Point, DeviceProfileV2::DecodeError> DeviceProfileV2::Calibration::Point::fromJSON(
    const Json& value) {
  return json::decode<Point>(value);
}

Expected<DeviceProfileV2::Calibration, DeviceProfileV2::DecodeError> DeviceProfileV2::Calibration::fromJSON(const Json& value) {
  return json::decode<Calibration>(value);
}

// ---- Documents -------------------------------------------------------------------------------

Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> DeviceProfileV2::fromJSON(const Json& value) {
  return json::decode<DeviceProfileV2>(value);
}

// JSON syntax errors are passed on unchanged; a parsed document then goes through the same decoder
// as fromJSON.
Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> DeviceProfileV2::decode(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(std::move(document.error()));
  return fromJSON(*document);
}

Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> DeviceProfileV2::decode(std::span<const std::uint8_t> bytes) {
  return json::decodeDocument<DeviceProfileV2>(bytes);
}

// ---- Encoding --------------------------------------------------------------------------------

void to_json(Json& out, const DeviceProfileV2::Matcher& m) {
  out = Json::object();
  out["vid"] = m.vid;
  json::putOptional(out, "pid", m.pid);
  json::putOptional(out, "usagePage", m.usagePage);
  json::putOptional(out, "usage", m.usage);
  json::putOptional(out, "descriptorHash", m.descriptorHash);
}

void to_json(Json& out, const ActivationReport& r) {
  out = Json::object();
  out["reportID"] = r.reportID;
  out["bytes"] = r.bytes;
  // Enumerations are written as their EnumText names, e.g. ReportType::feature as "feature".
  if (r.reportType) out["reportType"] = std::string(toString(*r.reportType));
  json::putOptional(out, "expectAck", r.expectAck);
  json::putOptional(out, "descriptorHash", r.descriptorHash);
  json::putOptional(out, "passiveButtonReportID", r.passiveButtonReportID);
  json::putOptional(out, "recoveryBaselineBytes", r.recoveryBaselineBytes);
}

void to_json(Json& out, const DeviceProfileV2::Quirks::Axis& a) {
  out = Json::object();
  json::putOptional(out, "invertX", a.invertX);
  json::putOptional(out, "invertY", a.invertY);
  json::putOptional(out, "swapXY", a.swapXY);
}

void to_json(Json& out, const DeviceProfileV2::Quirks::LogicalRange& r) {
  out = Json::object();
  json::putOptional(out, "maxX", r.maxX);
  json::putOptional(out, "maxY", r.maxY);
}

void to_json(Json& out, const DeviceProfileV2::Quirks& q) {
  out = Json::object();
  json::putOptional(out, "featureReportActivation", q.featureReportActivation);
  json::putOptional(out, "slotMap", q.slotMap);
  json::putOptional(out, "maxContacts", q.maxContacts);
  json::putOptional(out, "axis", q.axis);
  json::putOptional(out, "logicalRange", q.logicalRange);
  if (q.flushPolicy) out["flushPolicy"] = std::string(toString(*q.flushPolicy));
  json::putOptional(out, "watchdogIntervalMs", q.watchdogIntervalMs);
}

void to_json(Json& out, const DeviceProfileV2::Calibration::Point& p) { out = Json{{"x", p.x}, {"y", p.y}}; }

void to_json(Json& out, const DeviceProfileV2::Calibration& c) {
  // Each corner goes through the Point overload above, giving {"x": ..., "y": ...}; Calibration
  // and Point have no optional parts, so every key is always written.
  out = Json{{"topLeft", c.topLeft}, {"topRight", c.topRight}, {"bottomLeft", c.bottomLeft}, {"bottomRight", c.bottomRight}};
}

void to_json(Json& out, const DeviceProfileV2& p) {
  out = Json::object();
  out["schemaVersion"] = p.schemaVersion;
  out["id"] = p.id;
  out["name"] = p.name;
  json::putOptional(out, "contributor", p.contributor);
  json::putOptional(out, "notes", p.notes);
  // The matcher list is written whole through the Matcher overload, so an empty list becomes []
  // rather than being left out.
  out["matchers"] = p.matchers;
  if (p.interpreter) out["interpreter"] = std::string(toString(*p.interpreter));
  json::putOptional(out, "quirks", p.quirks);
  json::putOptional(out, "calibration", p.calibration);
}

}  // namespace orvelo
