/*
 * Converts a TouchExperienceRecord to and from a property-list dictionary and binary property-list
 * bytes. A table pairs the eleven floating-point fields with their keys and members, so encoding
 * and decoding walk the same list; momentum, the only boolean, is handled on its own. Decoding
 * stops at the first missing or wrongly typed entry and returns an error naming it. The data
 * functions add only the property-list conversion and pass its error message through as text.
 */
#include "settings/TouchExperienceCoding.h"

#include <array>
#include <utility>

namespace orvelo {
namespace {

struct DoubleField {
  const char* key;
  double TouchExperience::*field;
};

// Member pointers let one loop read or write each double field by key; a double field added to
// TouchExperience must be listed here too, or it is neither written nor read.
constexpr std::array<DoubleField, 11> kDoubleFields{{
    {"tapMovement", &TouchExperience::tapMovement},
    {"tapTime", &TouchExperience::tapTime},
    {"dragThreshold", &TouchExperience::dragThreshold},
    {"scrollThreshold", &TouchExperience::scrollThreshold},
    {"scrollMultiplier", &TouchExperience::scrollMultiplier},
    {"pinchThreshold", &TouchExperience::pinchThreshold},
    {"magnifyStep", &TouchExperience::magnifyStep},
    {"magnifyDeltaMin", &TouchExperience::magnifyDeltaMin},
    {"smoothing", &TouchExperience::smoothing},
    {"pointerSpeed", &TouchExperience::pointerSpeed},
    {"momentumDecay", &TouchExperience::momentumDecay},
}};

// A floating-point field accepts a real or an integer (a number written without fraction).
std::optional<double> number(const PlistValue& value) {
  if (const auto* real = value.getIf<double>()) return *real;
  // Example: an integer 3 stored for scrollMultiplier reads as 3.0.
  if (const auto* integer = value.getIf<std::int64_t>()) return static_cast<double>(*integer);
  return std::nullopt;
}

}  // namespace

PlistValue encodeExperienceRecord(const TouchExperienceRecord& record) {
  PlistDictionary values;
  for (const auto& f : kDoubleFields) values.emplace(f.key, record.values.*f.field);
  values.emplace("momentum", record.values.momentum);

  PlistDictionary root;
  root.emplace("version", record.version);
  // An absent basePreset leaves the key out, and decoding reads a missing key as no base preset.
  if (record.basePreset) root.emplace("basePreset", std::string(toString(*record.basePreset)));
  root.emplace("values", std::move(values));
  root.emplace("legacyPreset", record.legacyPreset);
  return PlistValue(std::move(root));
}

Expected<TouchExperienceRecord, std::string> decodeExperienceRecord(const PlistValue& value) {
  const auto* root = value.getIf<PlistDictionary>();
  if (!root) return Unexpected(std::string("record is not a dictionary"));

  TouchExperienceRecord record;
  const PlistValue* version = value.member("version");
  // Any integer version is accepted; nothing here compares it with kCurrentVersion.
  if (!version || !version->getIf<std::int64_t>()) return Unexpected(std::string("\"version\" missing or not an integer"));
  record.version = *version->getIf<std::int64_t>();

  if (const PlistValue* base = value.member("basePreset")) {
    const auto* text = base->getIf<std::string>();
    if (!text) return Unexpected(std::string("\"basePreset\" is not a string"));
    const auto preset = enumFromString<TouchExperiencePreset>(*text);
    if (!preset) return Unexpected("\"basePreset\" is not a preset: " + *text);
    record.basePreset = preset;
  }

  const PlistValue* values = value.member("values");
  if (!values || !values->getIf<PlistDictionary>()) return Unexpected(std::string("\"values\" missing or not a dictionary"));
  for (const auto& f : kDoubleFields) {
    const PlistValue* field = values->member(f.key);
    // A missing key and a value that is not a number give the same error.
    const auto n = field ? number(*field) : std::nullopt;
    if (!n) return Unexpected(std::string("\"values.") + f.key + "\" missing or not a number");
    record.values.*f.field = *n;
  }
  const PlistValue* momentum = values->member("momentum");
  // Only a boolean is accepted here; unlike the numeric fields, no integer is converted.
  if (!momentum || !momentum->getIf<bool>()) return Unexpected(std::string("\"values.momentum\" missing or not a boolean"));
  record.values.momentum = *momentum->getIf<bool>();

  const PlistValue* legacy = value.member("legacyPreset");
  if (!legacy || !legacy->getIf<std::string>()) return Unexpected(std::string("\"legacyPreset\" missing or not a string"));
  // The legacy name is kept as text without checking it against the known names.
  record.legacyPreset = *legacy->getIf<std::string>();
  return record;
}

Expected<std::vector<std::uint8_t>, std::string> encodeExperienceRecordData(const TouchExperienceRecord& record) {
  auto data = encodePropertyList(encodeExperienceRecord(record), PlistFormat::binary);
  if (!data) return Unexpected(data.error().message);
  // Only the error's message is kept.
  return std::move(*data);
}

Expected<TouchExperienceRecord, std::string> decodeExperienceRecordData(std::span<const std::uint8_t> data) {
  auto value = decodePropertyList(data);
  if (!value) return Unexpected(value.error().message);
  // Property-list errors and record errors both arrive as plain text, so a caller cannot tell them
  // apart by type.
  return decodeExperienceRecord(*value);
}

std::optional<std::int64_t> decodeVersionHeader(std::span<const std::uint8_t> data) {
  auto value = decodePropertyList(data);
  if (!value) return std::nullopt;
  // Only this one key is read; whether the rest of the record is well formed does not matter.
  const PlistValue* version = value->member("version");
  if (!version) return std::nullopt;
  if (const auto* integer = version->getIf<std::int64_t>()) return *integer;
  return std::nullopt;
}

}  // namespace orvelo
