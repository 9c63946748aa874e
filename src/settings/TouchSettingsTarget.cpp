// The display-target members of the settings store: the published shared display choice, its
// compare-and-set commits and its persistence, and the controller-collision marks.
#include "foundation/Logger.h"
#include "settings/TouchSettings.h"

namespace orvelo {

// Runs while isLoadingTargetState_ is still true, so the loaded state is published but not
// written. The load mode and fresh-write flag are kept for later calls and for
// finishLoadingTargetState.
void TouchSettings::loadTargetState() {
  auto result = TargetStateLoader::load(targetStore_->loadRaw());
  if (result.mode != TargetStateLoadMode::supported) {
    Logger("TouchSettings").notice("Display target loaded as {}", result.mode);
  }
  setTargetState(std::move(result.state));  // not persisted while loading
  targetStateLoadMode_ = result.mode;
  writeFreshTargetState_ = result.writeFresh;
}

// Calls persistTargetState directly, so the loader's request for a fresh write is honoured even in
// the unsupported-version mode that setTargetState would skip.
void TouchSettings::finishLoadingTargetState() {
  if (writeFreshTargetState_) persistTargetState(targetState_.get());
}

// The state is always published; only the write is skipped while loading or in unsupported-version
// mode, so memory may then differ from storage.
void TouchSettings::setTargetState(TargetState state) {
  objectWillChange_.emit();
  targetState_.set(std::move(state));
  if (isLoadingTargetState_ || targetStateLoadMode_ == TargetStateLoadMode::unsupportedVersion) return;
  persistTargetState(targetState_.get());
}

// An invalid state or a failed encoding writes nothing, with no log.
void TouchSettings::persistTargetState(const TargetState& state) {
  if (!isSemanticallyValid(state)) return;
  auto envelope = TargetStateEnvelope{TargetStateSchema::kWrittenVersion, state}.encode();
  if (!envelope) return;
  std::optional<std::string> identity;
  if (state.selection.identity) identity = state.selection.identity->uuidString();
  // Mirrors first, then the envelope.
  targetStore_->writeMirrors(state.selection.compatibilityIndex, identity);
  targetStore_->writeEnvelope(*envelope);
}

// Compare-and-set: nothing happens unless the current state equals `ifCurrentlyEqualTo` and
// differs from `state`, so an already-applied result returns false.
bool TouchSettings::applyResolvedState(const TargetState& state, const TargetState& ifCurrentlyEqualTo) {
  if (targetStateLoadMode_ == TargetStateLoadMode::unsupportedVersion) return false;
  if (!isSemanticallyValid(state)) return false;
  if (targetState_.get() != ifCurrentlyEqualTo || targetState_.get() == state) return false;
  setTargetState(state);
  return true;
}

bool TouchSettings::applyResolvedSelection(const DisplayTargetSelection& selection,
                                           const DisplayTargetSelection& ifCurrentlyEqualTo) {
  if (targetStateLoadMode_ == TargetStateLoadMode::unsupportedVersion) return false;
  const auto& current = targetState_.get();
  if (current.selection != ifCurrentlyEqualTo || current.selection == selection) return false;
  // Provenance and owning instance key are carried over from the current state.
  TargetState next{selection, current.provenance, current.owningInstanceKey};
  if (!isSemanticallyValid(next)) return false;
  setTargetState(std::move(next));
  return true;
}

bool TouchSettings::setTargetSelection(std::optional<DisplayIdentity> identity, std::int64_t compatibilityIndex,
                                       SelectionProvenance provenance, std::optional<InstanceKey> owningInstanceKey) {
  if (targetStateLoadMode_ == TargetStateLoadMode::unsupportedVersion) return false;
  TargetState next{DisplayTargetSelection{std::move(identity), compatibilityIndex}, provenance, std::move(owningInstanceKey)};
  if (!isSemanticallyValid(next)) return false;
  setTargetState(std::move(next));
  return true;
}

bool TouchSettings::selectDisplay(std::optional<DisplayIdentity> identity, std::int64_t compatibilityIndex) {
  // A negative index is refused here; the provenance is set to manual and the owning key is
  // cleared. There is no equality check, so an identical choice is still published.
  if (targetStateLoadMode_ == TargetStateLoadMode::unsupportedVersion || compatibilityIndex < 0) return false;
  setTargetState(TargetState{DisplayTargetSelection{std::move(identity), compatibilityIndex}, SelectionProvenance::manual,
                             std::nullopt});
  return true;
}

bool TouchSettings::takeOverUnsupportedState(const TargetState& state) {
  if (targetStateLoadMode_ != TargetStateLoadMode::unsupportedVersion || !isSemanticallyValid(state)) return false;
  // The mode is cleared before setTargetState, so that call writes the state over the newer stored
  // envelope.
  targetStateLoadMode_ = TargetStateLoadMode::supported;
  setTargetState(state);
  return true;
}

bool TouchSettings::hasKnownControllerCollision(const InstanceKey& key) const {
  return defaults_.boolForKey(collisionPreferenceKey(key));
}

// Marks are only added here, and the result of the write is ignored.
void TouchSettings::recordControllerCollision(const InstanceKey& key) {
  (void)defaults_.set(collisionPreferenceKey(key), PlistValue(true));
}

}  // namespace orvelo
