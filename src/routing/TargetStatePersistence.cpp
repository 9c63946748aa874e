/*
 * Turns what the user defaults hold into a target state, and writes it back. The loader prefers
 * the versioned envelope; otherwise it rebuilds a state from the two mirror keys with mirrorState.
 * It sets writeFresh whenever it rebuilt from the mirrors, and leaves it clear for a loaded
 * envelope and for a newer one that must stay in place. isSemanticallyValid gates loaded
 * envelopes, and collisionPreferenceKey derives a fixed-length key from a controller identity.
 */
#include "routing/TargetStatePersistence.h"

#include "foundation/Crypto.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

constexpr std::string_view kEnvelopeKey = "targetStateV2";
constexpr std::string_view kIndexKey = "targetScreenIndex";
constexpr std::string_view kIdentityKey = "targetDisplayIdentity";

TargetState mirrorState(const RawTargetPersistence& raw) {
  TargetState state;
  // A missing or negative index falls back to 0: an absent key and a stored -1 both give 0.
  state.selection.compatibilityIndex = raw.hasIndex && raw.index >= 0 ? raw.index : 0;
  if (raw.identityString) state.selection.identity = DisplayIdentity::fromString(*raw.identityString);
  // Provenance follows the parsed identity, so an index-only mirror gives none, which the
  // consistency rule accepts because no owner is set here.
  state.provenance = state.selection.identity ? SelectionProvenance::legacyMigrated : SelectionProvenance::none;
  return state;
}

}  // namespace

Expected<std::vector<std::uint8_t>, std::string> TargetStateEnvelope::encode() const {
  json::Json document{{"schemaVersion", schemaVersion}, {"state", state}};
  return json::dumpBytes(document);
}

TargetStateLoadResult TargetStateLoader::load(const RawTargetPersistence& raw) {
  // No envelope at all: the state is built from the older form and written back at once.
  if (!raw.blob) return {mirrorState(raw), TargetStateLoadMode::migratedFromLegacy, true};

  const auto parsed = json::parse(std::span<const std::uint8_t>(*raw.blob));
  if (!parsed) return {mirrorState(raw), TargetStateLoadMode::recoveredCorrupt, true};
  const auto version = json::required<std::int64_t>(*parsed, "schemaVersion");
  if (!version) return {mirrorState(raw), TargetStateLoadMode::recoveredCorrupt, true};
  // Newer versions are checked before the support test. They stay out of recoveredCorrupt, and
  // writeFresh stays false so the newer envelope is not overwritten.
  if (*version > TargetStateSchema::kWrittenVersion) return {mirrorState(raw), TargetStateLoadMode::unsupportedVersion, false};
  // Older versions land here: schemaVersion 1 counts as corrupt and is replaced.
  if (!TargetStateSchema::isSupported(*version)) return {mirrorState(raw), TargetStateLoadMode::recoveredCorrupt, true};

  const auto state = json::required<TargetState>(*parsed, "state");
  // A state that decodes but breaks the consistency rule is rebuilt from the mirrors, like
  // unreadable JSON.
  if (!state || !isSemanticallyValid(*state)) return {mirrorState(raw), TargetStateLoadMode::recoveredCorrupt, true};
  return {*state, TargetStateLoadMode::supported, false};
}

RawTargetPersistence UserDefaultsTargetStateStore::loadRaw() const {
  RawTargetPersistence raw;
  // Presence is read apart from the value, so mirrorState can tell a stored 0 from no key.
  raw.hasIndex = defaults_.contains(kIndexKey);
  raw.index = defaults_.integerForKey(kIndexKey);
  raw.identityString = defaults_.stringForKey(kIdentityKey);
  raw.blob = defaults_.dataForKey(kEnvelopeKey);
  return raw;
}

void UserDefaultsTargetStateStore::writeMirrors(std::int64_t index, const std::optional<std::string>& identity) {
  (void)defaults_.set(kIndexKey, PlistValue(index));
  // A none identity removes the key instead of writing empty text, so a later load reads it as
  // absent.
  if (identity) (void)defaults_.set(kIdentityKey, PlistValue(*identity));
  else (void)defaults_.remove(kIdentityKey);
}

void UserDefaultsTargetStateStore::writeEnvelope(const std::vector<std::uint8_t>& bytes) {
  (void)defaults_.set(kEnvelopeKey, PlistValue(bytes));
}

bool isSemanticallyValid(const TargetState& state) {
  if (state.selection.compatibilityIndex < 0) return false;
  if (const auto& owner = state.owningInstanceKey) {
    if (!isUsbID(owner->vendorID) || !isUsbID(owner->productID) || owner->isModelOnly() ||
        owner->normalizedComponent.empty()) {
      return false;
    }
  }
  const bool hasOwner = state.owningInstanceKey.has_value();
  const bool hasIdentity = state.selection.identity.has_value();
  // Every case returns; the line after the switch runs only for a value outside the enumerators.
  switch (state.provenance) {
    case SelectionProvenance::manual: return true;
    case SelectionProvenance::autoConfirmed:
    case SelectionProvenance::autoHighConfidence: return hasOwner && hasIdentity;
    case SelectionProvenance::legacyMigrated: return hasIdentity;
    case SelectionProvenance::none: return !hasOwner && !hasIdentity;
  }
  return false;
}

std::string collisionPreferenceKey(const InstanceKey& key) {
  // IDs are written in decimal, so vendor 1234 and product 5678 give .../1234/5678/... Hashing
  // keeps the key's length the same whatever the component.
  const std::string text = std::string(toString(key.tier)) + "/" + std::to_string(key.vendorID) + "/" +
                           std::to_string(key.productID) + "/" + key.normalizedComponent;
  return "collidingTouchController." + sha256Hex(std::string_view(text));
}

}  // namespace orvelo
