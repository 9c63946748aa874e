#include "knowledge/DeviceProfileV2.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace orvelo {
namespace {

using nlohmann::json;
using ActivationReport = DeviceProfileV2::Quirks::ActivationReport;

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), asciiLower);
  return out;
}

bool isHexDigest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return hexDigitValue(c) >= 0; });
}

// Pieces of `text` between U+0020 characters, empty pieces dropped.
std::vector<std::string_view> spaceSeparated(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find(' ', start);
    const auto stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) pieces.push_back(text.substr(start, stop - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

// ---- Strict decoding -------------------------------------------------------------------------
//
// The decoders below report a failure by throwing Failure, caught once at each public entry
// point; no exception leaves this file.

struct Failure {
  std::string path;
  std::string reason;
};

[[noreturn]] void fail(std::string path, std::string reason) { throw Failure{std::move(path), std::move(reason)}; }

std::string join(const std::string& path, std::string_view key) {
  return path.empty() ? std::string(key) : path + "." + std::string(key);
}

std::string indexed(const std::string& path, std::size_t index) { return path + "[" + std::to_string(index) + "]"; }

std::string readString(const json& value, const std::string& path) {
  if (!value.is_string()) fail(path, "expected a string");
  return value.get<std::string>();
}

bool readBool(const json& value, const std::string& path) {
  if (!value.is_boolean()) fail(path, "expected a Boolean");
  return value.get<bool>();
}

std::int64_t readInt(const json& value, const std::string& path) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      fail(path, "integer out of the signed 64-bit range");
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  fail(path, "expected an integer");
}

std::uint8_t readUInt8(const json& value, const std::string& path) {
  const auto v = readInt(value, path);
  if (v < 0 || v > 255) fail(path, "integer " + std::to_string(v) + " outside 0...255");
  return static_cast<std::uint8_t>(v);
}

template <TextEnum E>
E readEnum(const json& value, const std::string& path) {
  const auto text = readString(value, path);
  const auto parsed = enumFromString<E>(text);
  if (!parsed) fail(path, "unknown value \"" + text + "\"");
  return *parsed;
}

// An object being decoded: required keys must be present and not null; optional keys that are
// absent or null are absent; other keys are ignored.
class ObjectReader {
 public:
  ObjectReader(const json& value, std::string path) : value_(value), path_(std::move(path)) {
    if (!value_.is_object()) fail(path_, "expected an object");
  }

  const json& required(std::string_view key) const {
    const auto it = value_.find(key);
    if (it == value_.end()) fail(join(path_, key), "missing required key");
    if (it->is_null()) fail(join(path_, key), "null in place of a required value");
    return *it;
  }

  const json* optional(std::string_view key) const {
    const auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::string path(std::string_view key) const { return join(path_, key); }

  std::string string(std::string_view key) const { return readString(required(key), path(key)); }
  std::int64_t integer(std::string_view key) const { return readInt(required(key), path(key)); }

  std::optional<std::string> optionalString(std::string_view key) const {
    if (const auto* v = optional(key)) return readString(*v, path(key));
    return std::nullopt;
  }
  std::optional<std::int64_t> optionalInteger(std::string_view key) const {
    if (const auto* v = optional(key)) return readInt(*v, path(key));
    return std::nullopt;
  }
  std::optional<bool> optionalBool(std::string_view key) const {
    if (const auto* v = optional(key)) return readBool(*v, path(key));
    return std::nullopt;
  }

 private:
  const json& value_;
  std::string path_;
};

template <class Element, class Decode>
std::vector<Element> readArray(const json& value, const std::string& path, Decode decode) {
  if (!value.is_array()) fail(path, "expected an array");
  std::vector<Element> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) out.push_back(decode(value[i], indexed(path, i)));
  return out;
}

DeviceProfileV2::Matcher decodeMatcher(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2::Matcher m;
  m.vid = in.string("vid");
  m.pid = in.optionalString("pid");
  m.usagePage = in.optionalString("usagePage");
  m.usage = in.optionalString("usage");
  m.descriptorHash = in.optionalString("descriptorHash");
  return m;
}

ActivationReport decodeActivationReport(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  ActivationReport r;
  r.reportID = in.integer("reportID");
  r.bytes = in.string("bytes");
  if (const auto* v = in.optional("reportType")) r.reportType = readEnum<ActivationReport::ReportType>(*v, in.path("reportType"));
  r.expectAck = in.optionalBool("expectAck");
  r.descriptorHash = in.optionalString("descriptorHash");
  if (const auto* v = in.optional("passiveButtonReportID")) {
    r.passiveButtonReportID = readUInt8(*v, in.path("passiveButtonReportID"));
  }
  r.recoveryBaselineBytes = in.optionalString("recoveryBaselineBytes");
  return r;
}

DeviceProfileV2::Quirks::Axis decodeAxis(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2::Quirks::Axis a;
  a.invertX = in.optionalBool("invertX");
  a.invertY = in.optionalBool("invertY");
  a.swapXY = in.optionalBool("swapXY");
  return a;
}

DeviceProfileV2::Quirks::LogicalRange decodeLogicalRange(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2::Quirks::LogicalRange r;
  r.maxX = in.optionalInteger("maxX");
  r.maxY = in.optionalInteger("maxY");
  return r;
}

DeviceProfileV2::Quirks decodeQuirks(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2::Quirks q;
  if (const auto* v = in.optional("featureReportActivation")) {
    q.featureReportActivation = readArray<ActivationReport>(*v, in.path("featureReportActivation"), decodeActivationReport);
  }
  if (const auto* v = in.optional("slotMap")) q.slotMap = readArray<std::int64_t>(*v, in.path("slotMap"), readInt);
  q.maxContacts = in.optionalInteger("maxContacts");
  if (const auto* v = in.optional("axis")) q.axis = decodeAxis(*v, in.path("axis"));
  if (const auto* v = in.optional("logicalRange")) q.logicalRange = decodeLogicalRange(*v, in.path("logicalRange"));
  if (const auto* v = in.optional("flushPolicy")) q.flushPolicy = readEnum<ProfileFlushPolicy>(*v, in.path("flushPolicy"));
  q.watchdogIntervalMs = in.optionalInteger("watchdogIntervalMs");
  return q;
}

DeviceProfileV2::Calibration::Point decodePoint(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2::Calibration::Point p;
  p.x = in.integer("x");
  p.y = in.integer("y");
  return p;
}

DeviceProfileV2::Calibration decodeCalibration(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2::Calibration c;
  c.topLeft = decodePoint(in.required("topLeft"), in.path("topLeft"));
  c.topRight = decodePoint(in.required("topRight"), in.path("topRight"));
  c.bottomLeft = decodePoint(in.required("bottomLeft"), in.path("bottomLeft"));
  c.bottomRight = decodePoint(in.required("bottomRight"), in.path("bottomRight"));
  return c;
}

DeviceProfileV2 decodeProfile(const json& value, const std::string& path) {
  const ObjectReader in(value, path);
  DeviceProfileV2 p;
  p.schemaVersion = in.integer("schemaVersion");
  p.id = in.string("id");
  p.name = in.string("name");
  p.contributor = in.optionalString("contributor");
  p.notes = in.optionalString("notes");
  p.matchers = readArray<DeviceProfileV2::Matcher>(in.required("matchers"), in.path("matchers"), decodeMatcher);
  if (const auto* v = in.optional("interpreter")) p.interpreter = readEnum<DeviceProfileV2::Interpreter>(*v, in.path("interpreter"));
  if (const auto* v = in.optional("quirks")) p.quirks = decodeQuirks(*v, in.path("quirks"));
  if (const auto* v = in.optional("calibration")) p.calibration = decodeCalibration(*v, in.path("calibration"));
  return p;
}

template <class T>
Expected<T, DeviceProfileV2::DecodeError> decodeTopLevel(const json& value, T (*decode)(const json&, const std::string&)) {
  try {
    return decode(value, "");
  } catch (const Failure& failure) {
    return Unexpected(DeviceProfileV2::DecodeError{failure.path, failure.reason});
  }
}

template <class T>
void putIfPresent(json& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

}  // namespace

// ---- Errors ----------------------------------------------------------------------------------

std::string DeviceProfileV2::DecodeError::description() const {
  return path.empty() ? reason : path + ": " + reason;
}

// ---- Matcher ---------------------------------------------------------------------------------

std::optional<std::int64_t> DeviceProfileV2::Matcher::parseHex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Magnitude limit: 2^63 - 1 for positive values, 2^63 for the most negative one.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1u : 0u);
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / 16u) return std::nullopt;
    magnitude = magnitude * 16u + static_cast<std::uint64_t>(digit);
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  if (magnitude == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::int64_t DeviceProfileV2::Matcher::vendorID() const { return parseHex(vid).value_or(0); }

std::optional<std::int64_t> DeviceProfileV2::Matcher::productID() const {
  if (!pid) return std::nullopt;
  return parseHex(*pid);
}

Expected<DeviceProfileV2::Matcher, DeviceProfileV2::DecodeError> DeviceProfileV2::Matcher::fromJSON(const json& value) {
  return decodeTopLevel<Matcher>(value, decodeMatcher);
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

std::optional<std::vector<std::uint8_t>> ActivationReport::parsePayload(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (const auto piece : spaceSeparated(text)) {
    if (piece.size() != 2) return std::nullopt;
    const int high = hexDigitValue(piece[0]);
    const int low = hexDigitValue(piece[1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> ActivationReport::byteArray() const {
  std::vector<std::uint8_t> out;
  for (auto piece : spaceSeparated(bytes)) {
    // An unsigned 8-bit base-16 number: optional sign, digits, value at most 0xFF ("-0" is 0).
    bool negative = false;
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
      value = std::min(value * 16u + static_cast<unsigned>(digit), 0x100u);  // saturate past 0xFF
    }
    if (!valid || value > 0xFF || (negative && value != 0)) continue;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

bool ActivationReport::matchesDescriptor(const std::optional<std::string>& observedHash) const {
  if (!descriptorHash) return true;
  if (!isHexDigest(*descriptorHash)) return false;
  if (!observedHash) return false;
  return lowered(*descriptorHash) == lowered(*observedHash);
}

std::optional<std::vector<std::uint8_t>> ActivationReport::recoveryBaseline(
    std::uint8_t forReportID, const std::optional<std::string>& observedHash) const {
  if (!descriptorHash || !matchesDescriptor(observedHash)) return std::nullopt;
  if (reportType != ReportType::feature) return std::nullopt;
  if (forReportID == 0 || static_cast<std::int64_t>(forReportID) != reportID) return std::nullopt;
  if (!recoveryBaselineBytes) return std::nullopt;
  const auto baseline = parsePayload(*recoveryBaselineBytes);
  if (!baseline) return std::nullopt;
  const auto payload = parsePayload(bytes);
  if (!payload) return std::nullopt;
  if (baseline->size() != payload->size() || *baseline == *payload) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(baseline->size() + 1);
  out.push_back(forReportID);
  out.insert(out.end(), baseline->begin(), baseline->end());
  return out;
}

Expected<ActivationReport, DeviceProfileV2::DecodeError> ActivationReport::fromJSON(const json& value) {
  return decodeTopLevel<ActivationReport>(value, decodeActivationReport);
}

// ---- Remaining nested types -----------------------------------------------------------------

Expected<DeviceProfileV2::Quirks::Axis, DeviceProfileV2::DecodeError> DeviceProfileV2::Quirks::Axis::fromJSON(const json& value) {
  return decodeTopLevel<Axis>(value, decodeAxis);
}

Expected<DeviceProfileV2::Quirks::LogicalRange, DeviceProfileV2::DecodeError> DeviceProfileV2::Quirks::LogicalRange::fromJSON(
    const json& value) {
  return decodeTopLevel<LogicalRange>(value, decodeLogicalRange);
}

Expected<DeviceProfileV2::Quirks, DeviceProfileV2::DecodeError> DeviceProfileV2::Quirks::fromJSON(const json& value) {
  return decodeTopLevel<Quirks>(value, decodeQuirks);
}

Expected<DeviceProfileV2::Calibration::Point, DeviceProfileV2::DecodeError> DeviceProfileV2::Calibration::Point::fromJSON(
    const json& value) {
  return decodeTopLevel<Point>(value, decodePoint);
}

Expected<DeviceProfileV2::Calibration, DeviceProfileV2::DecodeError> DeviceProfileV2::Calibration::fromJSON(const json& value) {
  return decodeTopLevel<Calibration>(value, decodeCalibration);
}

// ---- Documents -------------------------------------------------------------------------------

Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> DeviceProfileV2::fromJSON(const json& value) {
  return decodeTopLevel<DeviceProfileV2>(value, decodeProfile);
}

Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> DeviceProfileV2::decode(std::string_view text) {
  const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Unexpected(DecodeError{"", "not a valid JSON document"});
  return fromJSON(document);
}

Expected<DeviceProfileV2, DeviceProfileV2::DecodeError> DeviceProfileV2::decode(std::span<const std::uint8_t> bytes) {
  const json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Unexpected(DecodeError{"", "not a valid JSON document"});
  return fromJSON(document);
}

// ---- Encoding --------------------------------------------------------------------------------

void to_json(json& out, const DeviceProfileV2::Matcher& m) {
  out = json::object();
  out["vid"] = m.vid;
  putIfPresent(out, "pid", m.pid);
  putIfPresent(out, "usagePage", m.usagePage);
  putIfPresent(out, "usage", m.usage);
  putIfPresent(out, "descriptorHash", m.descriptorHash);
}

void to_json(json& out, const ActivationReport& r) {
  out = json::object();
  out["reportID"] = r.reportID;
  out["bytes"] = r.bytes;
  if (r.reportType) out["reportType"] = std::string(toString(*r.reportType));
  putIfPresent(out, "expectAck", r.expectAck);
  putIfPresent(out, "descriptorHash", r.descriptorHash);
  putIfPresent(out, "passiveButtonReportID", r.passiveButtonReportID);
  putIfPresent(out, "recoveryBaselineBytes", r.recoveryBaselineBytes);
}

void to_json(json& out, const DeviceProfileV2::Quirks::Axis& a) {
  out = json::object();
  putIfPresent(out, "invertX", a.invertX);
  putIfPresent(out, "invertY", a.invertY);
  putIfPresent(out, "swapXY", a.swapXY);
}

void to_json(json& out, const DeviceProfileV2::Quirks::LogicalRange& r) {
  out = json::object();
  putIfPresent(out, "maxX", r.maxX);
  putIfPresent(out, "maxY", r.maxY);
}

void to_json(json& out, const DeviceProfileV2::Quirks& q) {
  out = json::object();
  putIfPresent(out, "featureReportActivation", q.featureReportActivation);
  putIfPresent(out, "slotMap", q.slotMap);
  putIfPresent(out, "maxContacts", q.maxContacts);
  putIfPresent(out, "axis", q.axis);
  putIfPresent(out, "logicalRange", q.logicalRange);
  if (q.flushPolicy) out["flushPolicy"] = std::string(toString(*q.flushPolicy));
  putIfPresent(out, "watchdogIntervalMs", q.watchdogIntervalMs);
}

void to_json(json& out, const DeviceProfileV2::Calibration::Point& p) { out = json{{"x", p.x}, {"y", p.y}}; }

void to_json(json& out, const DeviceProfileV2::Calibration& c) {
  out = json{{"topLeft", c.topLeft}, {"topRight", c.topRight}, {"bottomLeft", c.bottomLeft}, {"bottomRight", c.bottomRight}};
}

void to_json(json& out, const DeviceProfileV2& p) {
  out = json::object();
  out["schemaVersion"] = p.schemaVersion;
  out["id"] = p.id;
  out["name"] = p.name;
  putIfPresent(out, "contributor", p.contributor);
  putIfPresent(out, "notes", p.notes);
  out["matchers"] = p.matchers;
  if (p.interpreter) out["interpreter"] = std::string(toString(*p.interpreter));
  putIfPresent(out, "quirks", p.quirks);
  putIfPresent(out, "calibration", p.calibration);
}

}  // namespace orvelo
