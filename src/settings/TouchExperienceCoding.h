#pragma once
// The stored form of a TouchExperienceRecord: a property-list dictionary with the keys
// "version", "basePreset" (only when present), "values" (the twelve field names) and
// "legacyPreset".

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/PropertyList.h"
#include "foundation/Result.h"
#include "settings/TouchExperience.h"

namespace orvelo {

PlistValue encodeExperienceRecord(const TouchExperienceRecord& record);

// Strict: every key but "basePreset" is required, a "basePreset" that is not one of the preset
// texts fails the whole record, numbers must be numbers and "momentum" a boolean. The error text
// names the offending key.
Expected<TouchExperienceRecord, std::string> decodeExperienceRecord(const PlistValue& value);

// Binary property-list bytes of the record.
Expected<std::vector<std::uint8_t>, std::string> encodeExperienceRecordData(const TouchExperienceRecord& record);
Expected<TouchExperienceRecord, std::string> decodeExperienceRecordData(std::span<const std::uint8_t> data);

// The integer "version" of a stored dictionary, read on its own so that a record of another
// version can be recognised without understanding the rest. Nothing when the data is not a
// property-list dictionary with an integer "version".
std::optional<std::int64_t> decodeVersionHeader(std::span<const std::uint8_t> data);

}  // namespace orvelo
