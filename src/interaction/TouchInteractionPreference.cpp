/*
 * Reads and writes the stored interaction preference record. load validates a property list step
 * by step and falls back to classic mode at the first defect, keeping the raw bytes and a state
 * that names the defect. encodeRecord builds a binary record with the same keys.
 */
#include "interaction/TouchInteractionPreference.h"

#include <nlohmann/json.hpp>

namespace orvelo {
namespace {

using Mode = TouchInteractionPreference::Mode;
using State = TouchInteractionPreference::State;

// Each defect gives classic mode and no change ID. The raw data is kept whenever the stored value
// was data.
TouchInteractionPreference protectedAs(State state, std::optional<std::vector<std::uint8_t>> data) {
  return TouchInteractionPreference{Mode::classic, state, std::move(data), std::nullopt};
}

}  // namespace

TouchInteractionPreference TouchInteractionPreference::load(const std::optional<PlistValue>& stored) {
  // No stored value gives the default-constructed preference, not a protected one.
  if (!stored) return TouchInteractionPreference{};
  const auto* data = stored->getIf<PlistData>();
  // A stored value that is not data keeps no bytes, since there are none to keep.
  if (!data) return protectedAs(State::malformed, std::nullopt);
  // The size test comes before any decoding: oversized data is never parsed.
  if (data->size() > kMaxStoredBytes) return protectedAs(State::malformed, *data);

  const auto decoded = decodePropertyList(*data);
  if (!decoded) return protectedAs(State::malformed, *data);
  const PlistValue* version = decoded->member("version");
  if (!version || !version->getIf<std::int64_t>()) return protectedAs(State::malformed, *data);
  // A readable record of another version reports unsupportedVersion, which is kept apart from
  // malformed.
  if (*version->getIf<std::int64_t>() != kRecordVersion) return protectedAs(State::unsupportedVersion, *data);

  const PlistValue* modeValue = decoded->member("mode");
  const PlistValue* changeValue = decoded->member("changeID");
  const auto* modeText = modeValue ? modeValue->getIf<std::string>() : nullptr;
  const auto* changeText = changeValue ? changeValue->getIf<std::string>() : nullptr;
  if (!modeText || !changeText) return protectedAs(State::malformed, *data);
  // Both the mode text and the change ID must parse; if either fails, the record is malformed.
  const auto mode = enumFromString<Mode>(*modeText);
  const auto changeID = Uuid::parse(*changeText);
  if (!mode || !changeID) return protectedAs(State::malformed, *data);
  return TouchInteractionPreference{*mode, State::valid, *data, *changeID};
}

Expected<std::vector<std::uint8_t>, std::string> TouchInteractionPreference::encodeRecord(Mode mode, const Uuid& changeID) {
  PlistDictionary record;
  // Writes the three keys that load requires, with version set to kRecordVersion.
  record.emplace("version", kRecordVersion);
  record.emplace("mode", std::string(toString(mode)));
  record.emplace("changeID", changeID.toString());
  auto data = encodePropertyList(PlistValue(std::move(record)), PlistFormat::binary);
  // An encoding failure returns only the error's message text.
  if (!data) return Unexpected(data.error().message);
  return std::move(*data);
}

void to_json(nlohmann::json& json, const TouchInteractionPreferenceEvidence& evidence) {
  json = nlohmann::json{{"effectivePreference", std::string(toString(evidence.effectivePreference))},
                        {"recordState", std::string(toString(evidence.recordState))}};
}

}  // namespace orvelo
