// The interaction preference members of the settings store. A stored preference that this
// version cannot read, or whose stored bytes changed since they were loaded, is never
// overwritten or removed.
#include "foundation/Logger.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {
constexpr std::string_view kPreferenceKey = "touchInteractionPreference";
}  // namespace

bool TouchSettings::interactionPreferenceMatchesStorage() const {
  const auto stored = defaults_.object(kPreferenceKey);
  const auto& expected = interactionPreference_.get().storedData;
  if (!expected) return !stored.has_value();
  if (!stored) return false;
  const auto* data = stored->getIf<PlistData>();
  return data != nullptr && *data == *expected;
}

namespace {

// Writes (or removes) the key and waits until the file holds it, since the caller's undo relies
// on it being stored; when it cannot be persisted, puts the previous object back so that memory
// and storage keep agreeing, and reports failure.
bool replaceStoredPreference(KeyValueStore& defaults, const std::optional<PlistValue>& previous,
                             const std::optional<std::vector<std::uint8_t>>& data) {
  auto written = data ? defaults.set(kPreferenceKey, PlistValue(*data)) : defaults.remove(kPreferenceKey);
  if (written) written = defaults.flush();
  if (written) return true;
  Logger("TouchSettings").error("Could not store the interaction preference: {}", pub(written.error().message));
  if (written.error().kind != KeyValueStoreError::Kind::invalidValue) {
    (void)(previous ? defaults.set(kPreferenceKey, *previous) : defaults.remove(kPreferenceKey));
    (void)defaults.flush();
  }
  return false;
}

}  // namespace

std::optional<Uuid> TouchSettings::setInteractionPreference(TouchInteractionPreference::Mode mode) {
  const auto& current = interactionPreference_.get();
  if (current.isProtected()) return std::nullopt;
  if (!interactionPreferenceMatchesStorage()) return std::nullopt;
  if (mode == current.mode) return std::nullopt;

  auto data = TouchInteractionPreference::encodeRecord(mode, Uuid::random());
  if (!data) {
    Logger("TouchSettings").error("Could not encode the interaction preference: {}", pub(data.error()));
    return std::nullopt;
  }
  if (!replaceStoredPreference(defaults_, defaults_.object(kPreferenceKey), *data)) return std::nullopt;
  objectWillChange_.emit();
  interactionPreference_.set(TouchInteractionPreference::load(PlistValue(*data)));
  return interactionPreference_.get().changeID;
}

bool TouchSettings::restoreInteractionPreference(const std::optional<std::vector<std::uint8_t>>& data) {
  auto candidate = TouchInteractionPreference::load(data ? std::optional<PlistValue>(PlistValue(*data)) : std::nullopt);
  if (interactionPreference_.get().isProtected() || !interactionPreferenceMatchesStorage() || candidate.isProtected()) {
    return false;
  }
  if (!replaceStoredPreference(defaults_, defaults_.object(kPreferenceKey), data)) return false;
  objectWillChange_.emit();
  interactionPreference_.set(std::move(candidate));
  return true;
}

}  // namespace orvelo
