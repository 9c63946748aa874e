// Which display each touchscreen drives: the choice between shared output and per-touchscreen
// bindings, the bindings themselves, and the answers to the device layer's display questions.

#include <algorithm>
#include <string_view>
#include <utility>

#include "calibration/CalibrationQuality.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "routing/UnicodeText.h"

namespace orvelo {

namespace {

// Only quarter turns pass: 0, 90, 180 and 270 are accepted, while 45, 360 or -90 are rejected, so
// a binding never holds another angle.
bool isBindingRotation(std::int64_t degrees) { return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270; }

// The device layer's digest of a report descriptor: exactly 64 lower-case hexadecimal digits.
bool isCanonicalDescriptorDigest(const std::optional<std::string>& digest) {
  // An absent digest, a length other than 64 or any upper-case or non-hex character fails; a
  // digest written in capitals does not count as canonical.
  return digest && digest->size() == 64 &&
         std::ranges::all_of(*digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool listedAsNonTouch(const DisplayModelCatalog* catalog, const DisplayInfo& display, std::string_view name) {
  // Without a catalog nothing counts as non-touch, so a null catalog never hides a display.
  return catalog && catalog->nonTouchEvidence(display.modelKey, name).has_value();
}

}  // namespace

// ---- Mode ----

bool MonitorRoutingCoordinator::usesSourceBindings() const {
  // Any of these flags forces per-touchscreen mode even when no touchscreen is live.
  if (exhausted_ || sourceBindingsRequired_ || legacyDisplayIsAmbiguous_) return true;
  // No live touchscreen and no forcing flag means the shared output governs.
  if (live_.empty()) return false;
  // Asked several times a frame: the store is read again only after a change.
  const auto revision = sourceOutputRevision();
  // The cached answer is reused only while both counters in the revision are unchanged; when the
  // store reports no change count, the answer is recomputed on every call and never cached.
  if (revision && singleSourceBound_ && singleSourceBound_->first == *revision) return singleSourceBound_->second;
  // Exactly one is live here: a second would have set sourceBindingsRequired_.
  const DeviceConnectionToken token = live_.begin()->first;
  // The single touchscreen counts as bound if it has an in-memory binding, waits for a stable
  // binding, or has a stored pairing that carries a touch rotation; a stored pairing without
  // rotation does not switch the mode.
  bool bound = sourceBindings_.contains(token) || awaitsStableBinding(token);
  if (!bound) {
    const auto record = sourceRecord(token);
    bound = record && record->mapping && record->mapping->touchRotation.has_value();
  }
  // The result is stamped with the revision it was computed under, so a later binding or store
  // write makes it stale.
  if (revision) singleSourceBound_.emplace(*revision, bound);
  return bound;
}

// The revision pairs the in-memory change counter with the store's change count, so a change on
// either side invalidates cached answers; it is absent when the store cannot give a count.
std::optional<SourceOutputRevision> MonitorRoutingCoordinator::sourceOutputRevision() const {
  const auto stored = store_->changeCount();
  if (!stored) return std::nullopt;
  return SourceOutputRevision{sourceChanges_, *stored};
}

void MonitorRoutingCoordinator::requireSourceBindingForAmbiguousDisplay(const DisplayTopology& topology,
                                                                        const DisplayModelCatalog* catalog) {
  // The flag is cleared first so that a second live touchscreen or an empty topology drops an
  // ambiguity found earlier.
  legacyDisplayIsAmbiguous_ = false;
  if (live_.size() != 1 || topology.displays().empty()) return;
  // sharedChoiceIsAmbiguous reads displays.front(), so it is reached only after the empty-topology
  // check above.
  legacyDisplayIsAmbiguous_ = sharedChoiceIsAmbiguous(live_.begin()->first, topology, catalog);
}

std::optional<SessionRoutingOverride> MonitorRoutingCoordinator::standingSessionOverride() {
  const auto active = currentAuthority();
  if (!active) return std::nullopt;
  return sessions_->current(*active, authority_.topologyGeneration());
}

const SessionRoutingOverride* MonitorRoutingCoordinator::standingSessionOverrideInPlace() {
  const auto active = currentAuthority();
  if (!active) return nullptr;
  return sessions_->currentInPlace(*active, authority_.topologyGeneration());
}

bool MonitorRoutingCoordinator::sharedChoiceIsAmbiguous(DeviceConnectionToken single, const DisplayTopology& topology,
                                                        const DisplayModelCatalog* catalog) {
  const auto& displays = topology.displays();
  // The caller guarantees at least one display; front() on an empty list would be undefined.
  const DisplayInfo& primary = displays.front();
  const bool soleDisplay = displays.size() == 1;

  // The user's confirmation of a session display governs while it still yields an output.
  if (const auto* standing = standingSessionOverrideInPlace()) {
    using Reason = SessionRoutingOverride::Reason;
    const bool confirmed = standing->reason == Reason::modelOnlyConfirmed ||
                           standing->reason == Reason::modelOnlyCollisionConfirmed ||
                           standing->reason == Reason::identityLessConfirmed;
    // A confirmed override decides only while touchOutputSelection still turns it into an output;
    // otherwise the checks below run as if there were no override.
    if (confirmed && touchOutputSelection(topology, catalog)) return false;
  }
  // A conflicting stored pairing makes the shared choice ambiguous regardless of the shared
  // selection.
  if (hasConflictingStoredSource(single)) return true;

  const TargetState shared = target_->committedTargetState();
  // One display: ambiguous without identity, or, for a choice this touchscreen does not own, on
  // a display that cannot be the touchscreen (built in, or documented as non-touch).
  auto soleDisplayIsAmbiguous = [&](bool owned) {
    if (!primary.identity) return true;
    // An owned choice is trusted on any sole display with an identity; an unowned one is rejected
    // on a built-in display or one the catalog lists as non-touch.
    return !owned && (primary.isBuiltin == true || soleDisplayListedAsNonTouch(catalog, primary));
  };
  auto identityAtIsAmbiguous = [&](std::int64_t index) {
    const auto resolved = topology.resolvedIndex(index);
    if (!resolved) return true;
    const auto& identity = displays[static_cast<std::size_t>(*resolved)].identity;
    // An index that does not resolve, a display without identity, or an identity shared by two or
    // more displays all count as ambiguous.
    return !identity || topology.displaysWithIdentity(*identity) >= 2;
  };
  // Several displays: whether the shared selection names one of them unambiguously.
  auto selectionIsAmbiguous = [&] {
    const DisplayTargetResolution resolution = topology.resolveTarget(shared.selection);
    if (const auto* legacy = resolution.as<DisplayTargetResolution::LegacyIndex>()) {
      return identityAtIsAmbiguous(legacy->index);
    }
    if (const auto* fallback = resolution.as<DisplayTargetResolution::IdentityAbsentPrimaryFallback>()) {
      if (!shared.selection.identity) return identityAtIsAmbiguous(fallback->index);
      // The catalog names options but never changes their targets, so none is needed here.
      const auto options = sourceDisplayOptions(topology, nullptr);
      // With a stored identity missing from the topology, the fallback is ambiguous when any
      // display can only be offered by its runtime number, that is, has no unique identity.
      return std::ranges::any_of(options, [](const auto& option) { return option.id.isSessionOnly(); });
    }
    if (const auto* ambiguous = resolution.as<DisplayTargetResolution::AmbiguousIdentity>()) {
      const auto resolved = topology.resolvedIndex(ambiguous->index);
      if (!resolved) return true;
      const auto& identity = displays[static_cast<std::size_t>(*resolved)].identity;
      // The index names a display whose identity is also carried by others; it is still ambiguous
      // if that identity has no single output frame.
      return !identity || topology.hasAmbiguousOutputFrame(*identity);
    }
    return false;  // matched identity, or no displays
  };

  // A selection not backed by the user is trusted on a sole display only when it has an identity,
  // is not built in and is not listed as non-touch; with several displays it is always ambiguous.
  if (!isUserBackedProvenance(shared.provenance)) return soleDisplay ? soleDisplayIsAmbiguous(false) : true;
  if (shared.owningInstanceKey) {
    const TouchscreenFingerprint* source = durableFingerprint(single);
    // A selection owned by another touchscreen, or checked against one without a durable
    // fingerprint, is treated like an unbacked one.
    const bool owned = source && source->instanceKey == *shared.owningInstanceKey;
    if (!owned) return soleDisplay ? soleDisplayIsAmbiguous(false) : true;
  }
  return soleDisplay ? soleDisplayIsAmbiguous(true) : selectionIsAmbiguous();
}

bool MonitorRoutingCoordinator::soleDisplayListedAsNonTouch(const DisplayModelCatalog* catalog,
                                                            const DisplayInfo& display) {
  // The lookup goes through soleDisplayNonTouch_ with the untrimmed system name, unlike
  // sourceDisplayOptions, which trims the name first.
  return catalog && soleDisplayNonTouch_.evidence(*catalog, display.modelKey, display.systemName).has_value();
}

// ---- Shared output ----

std::optional<DisplayTargetSelection> MonitorRoutingCoordinator::touchOutputSelection(
    const DisplayTopology& topology, const DisplayModelCatalog* catalog) {
  const DisplayTargetSelection committed = target_->committedTargetState().selection;
  const auto* standing = standingSessionOverrideInPlace();
  // Without a standing session override the committed shared selection is the output unchanged.
  if (!standing) return committed;

  const auto& displays = topology.displays();
  const DisplayTargetSelection& chosen = standing->target;
  using Reason = SessionRoutingOverride::Reason;
  switch (standing->reason) {
    case Reason::soleDisplay:
    case Reason::modelOnlySoleDisplay: {
      // A sole-display override lapses as soon as a second display appears or the display cannot
      // be the touchscreen.
      if (displays.size() != 1) return std::nullopt;
      const DisplayInfo& only = displays.front();
      if (only.isBuiltin == true || soleDisplayListedAsNonTouch(catalog, only)) return std::nullopt;
      // The chosen target must still match an identity in the current topology.
      if (!topology.resolveTarget(chosen).as<DisplayTargetResolution::MatchedIdentity>()) return std::nullopt;
      return chosen;
    }
    case Reason::modelOnlyConfirmed:
    case Reason::modelOnlyCollisionConfirmed: {
      // A confirmed model-only choice needs its identity present at least once and mapped to a
      // single output frame.
      if (!chosen.identity || topology.displaysWithIdentity(*chosen.identity) == 0) return std::nullopt;
      if (topology.hasAmbiguousOutputFrame(*chosen.identity)) return std::nullopt;
      return chosen;
    }
    case Reason::identityLessConfirmed: {
      // The display is known only by its place in the topology the user saw.
      if (!standing->frozenTopology || !(*standing->frozenTopology == topology)) return std::nullopt;
      const auto index = topology.resolvedIndex(chosen.compatibilityIndex);
      if (!index) return std::nullopt;
      const auto runtimeID = displays[static_cast<std::size_t>(*index)].runtimeID;
      // A runtime number of zero or one shared by two displays cannot pin down the confirmed
      // display.
      if (!runtimeID || *runtimeID == 0) return std::nullopt;
      if (std::ranges::count_if(displays, [&](const DisplayInfo& d) { return d.runtimeID == runtimeID; }) != 1) {
        return std::nullopt;
      }
      return chosen;
    }
    case Reason::storedIdentityAbsent:
    case Reason::currentSelectionAbsent:
      // These reasons record that no display could be chosen, so they give no output.
      return std::nullopt;
  }
  // Reached only for a reason value outside the listed enumerators.
  return std::nullopt;
}

// ---- Per-touchscreen output ----

std::optional<std::int64_t> MonitorRoutingCoordinator::displayIndex(const TouchscreenDisplayTarget& target,
                                                                    const DisplayTopology& topology) const {
  const auto& displays = topology.displays();
  std::optional<std::size_t> found;
  std::size_t candidates = 0;
  // Each match raises the count and records its index, so found holds the last match; the result
  // is used only when the count is exactly one.
  auto consider = [&](std::size_t index, bool matches) {
    if (!matches) return;
    ++candidates;
    found = index;
  };
  if (const auto* session = target.asSession()) {
    // A session target expires when the display session revision moves, and a zero runtime number
    // never matches.
    if (session->runtimeID == 0 || session->revision != displaySessionRevision_) return std::nullopt;
    for (std::size_t i = 0; i < displays.size(); ++i) consider(i, displays[i].runtimeID == session->runtimeID);
  } else {
    const DisplayIdentity& identity = target.asStable()->identity;
    for (std::size_t i = 0; i < displays.size(); ++i) consider(i, displays[i].identity == identity);
  }
  // Two displays with the same identity give a count of 2 and no index; a single match whose frame
  // is unusable for event coordinates is rejected too.
  if (candidates != 1 || !topology.usableCGEventFrame(displays[*found].appKitFrame)) return std::nullopt;
  return static_cast<std::int64_t>(*found);
}

std::optional<SourceOutput> MonitorRoutingCoordinator::sourceOutput(std::optional<DeviceConnectionToken> token,
                                                                    const DisplayTopology& topology) const {
  // Stale or unknown tokens get no output, and an exhausted coordinator answers nothing.
  if (exhausted_ || !token || !liveConnection(*token)) return std::nullopt;
  const auto bound = sourceBindings_.find(*token);
  const SourceBinding* binding = bound == sourceBindings_.end() ? nullptr : &bound->second;
  std::optional<StoredMonitorMapping> stored;
  // An in-memory binding takes precedence; the store is read only when there is none.
  if (!binding) stored = storedSourceMapping(*token);

  std::optional<TouchscreenDisplayTarget> target;
  if (binding) {
    target = binding->target;
  } else if (stored) {
    target = TouchscreenDisplayTarget::stable(stored->displayIdentity);
  } else {
    return std::nullopt;
  }
  const auto index = displayIndex(*target, topology);
  if (!index) return std::nullopt;
  const DisplayInfo& display = topology.displays()[static_cast<std::size_t>(*index)];
  // A session display replaced by another one under the same runtime number is not the bound one.
  if (target->isSessionOnly() && !(binding->sessionDisplay && *binding->sessionDisplay == display)) {
    return std::nullopt;
  }

  // A stored pairing without rotation is treated as rotation 0.
  const std::int64_t rotation = binding ? binding->rotation : stored->touchRotation.value_or(0);
  const std::optional<DeviceTouchCalibration>& calibration = binding ? binding->calibration : stored->touchCalibration;
  // A calibration fits only the rotation and frame size it was captured on; it is ignored (and
  // stays stored) otherwise.
  const bool calibrationFits = calibration && display.rotationDegrees == calibration->displayRotation &&
                               calibration->displaySize == display.appKitFrame.size &&
                               CalibrationQuality::hasInvertibleCorners(calibration->rawCorners);
  // A session-only output carries no identity in its selection, only the topology index, so
  // nothing durable is derived from a runtime number.
  return SourceOutput{*target,
                      DisplayTargetSelection{target->isSessionOnly() ? std::nullopt : display.identity, *index},
                      rotation, calibrationFits ? calibration : std::nullopt};
}

std::vector<TouchscreenDisplayOption> MonitorRoutingCoordinator::sourceDisplayOptions(
    const DisplayTopology& topology, const DisplayModelCatalog* catalog) const {
  // Only displays with a usable frame and either a unique identity or a unique non-zero runtime
  // number are offered; the identity is preferred because it survives the session.
  const auto& displays = topology.displays();
  std::vector<TouchscreenDisplayOption> options;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const DisplayInfo& display = displays[i];
    if (!topology.usableCGEventFrame(display.appKitFrame)) continue;
    const bool uniqueIdentity = display.identity && topology.displaysWithIdentity(*display.identity) == 1;
    const bool uniqueRuntimeID =
        display.runtimeID && *display.runtimeID != 0 &&
        std::ranges::count_if(displays, [&](const DisplayInfo& d) { return d.runtimeID == display.runtimeID; }) == 1;
    if (!uniqueIdentity && !uniqueRuntimeID) continue;

    TouchscreenDisplayOption option{
        uniqueIdentity ? TouchscreenDisplayTarget::stable(*display.identity)
                       : TouchscreenDisplayTarget::session(*display.runtimeID, displaySessionRevision_),
        {}, static_cast<std::int64_t>(i) + 1, std::nullopt, false};
    // The trimmed system name feeds both the presentation name and the catalog lookups below.
    const std::string name = unicode_text::trimmed(display.systemName);
    option.name = catalog ? catalog->presentationName(display.modelKey, name) : name;
    if (catalog) {
      option.manufacturerDeclaredMaximumContacts =
          DisplayModelCatalog::documentedMaximum(catalog->documentedSpecifications(display.modelKey, name));
    }
    option.isDocumentedNonTouch = listedAsNonTouch(catalog, display, name);
    options.push_back(std::move(option));
  }
  return options;
}

// ---- Binding ----

bool MonitorRoutingCoordinator::setSourceBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                                                 std::optional<std::int64_t> rotation,
                                                 const DisplayTopology& topology) {
  // Bindings are accepted only in per-touchscreen mode and for a live connection.
  if (exhausted_ || !usesSourceBindings() || !liveConnection(token)) return false;
  const auto index = displayIndex(target, topology);
  // The target must resolve to exactly one usable display now.
  if (!index) return false;

  const auto current = sourceOutput(token, topology);
  const bool sameTarget = current && current->target == target;
  // An omitted rotation keeps the current one only when the display stays the same; bound at 90 to
  // display A, rebinding to A gives 90, to display B gives 0.
  const std::int64_t newRotation = rotation.value_or(sameTarget ? current->rotation : 0);
  // An explicit rotation outside the quarter turns rejects the whole call.
  if (!isBindingRotation(newRotation)) return false;

  // Any change of display or rotation drops the calibration. The kept one is the binding's (or
  // stored pairing's) own, even when it does not fit the display right now.
  std::optional<DeviceTouchCalibration> calibration;
  // The calibration survives only when both display and rotation are unchanged.
  if (sameTarget && current->rotation == newRotation) {
    if (const auto bound = sourceBindings_.find(token); bound != sourceBindings_.end()) {
      calibration = bound->second.calibration;
    } else if (const auto stored = storedSourceMapping(token)) {
      calibration = stored->touchCalibration;
    }
  }

  const auto source = durableSource(token);
  // Session targets and touchscreens without a durable source live only in memory; a session
  // binding of a durable source also blocks deferred capture for it.
  if (target.isSessionOnly() || !source) {
    if (target.isSessionOnly() && source) sourcesAwaitingStableBinding_.insert(source->instanceKey);
    std::optional<DisplayInfo> sessionDisplay;
    if (target.isSessionOnly()) sessionDisplay = topology.displays()[static_cast<std::size_t>(*index)];
    sourceBindings_.insert_or_assign(token, SourceBinding{target, std::move(sessionDisplay), newRotation,
                                                          std::move(calibration)});
    // Bumping the counter moves the revision so cached mode answers and outputs are recomputed.
    ++sourceChanges_;
    return true;
  }

  const InstanceKey& key = source->instanceKey;
  const auto record = store_->read(key);
  // A durable source with no readable record cannot be written.
  if (!record) return false;
  const StoredMonitorMapping mapping{key,
                                     source->model,
                                     target.asStable()->identity,
                                     SelectionProvenance::manual,
                                     now(),
                                     newRotation,
                                     std::move(calibration)};
  // The replace succeeds only if the record still has the revision read above; a write in between
  // makes the call fail and leaves the in-memory binding in place.
  if (!store_->conditionalReplace(key, record->revision, mapping)) return false;
  // The write moved the store's count, which stamps the outputs as well.
  sourceBindings_.erase(token);
  sourcesAwaitingStableBinding_.erase(key);
  return true;
}

// Only in-memory bindings take a calibration here; stored pairings are left untouched, and passing
// nullopt clears the calibration.
bool MonitorRoutingCoordinator::setSessionBindingCalibration(DeviceConnectionToken token,
                                                             std::optional<DeviceTouchCalibration> calibration) {
  const auto bound = sourceBindings_.find(token);
  if (bound == sourceBindings_.end()) return false;
  bound->second.calibration = std::move(calibration);
  ++sourceChanges_;
  return true;
}

std::vector<TouchscreenScreenBinding> MonitorRoutingCoordinator::touchscreenBindings() const {
  std::vector<TouchscreenScreenBinding> rows;
  // In shared mode no per-touchscreen rows are listed.
  if (exhausted_ || !usesSourceBindings()) return rows;
  std::vector<std::pair<DeviceConnectionToken, const LiveConnection*>> ordered;
  for (const auto& [token, connection] : live_) ordered.emplace_back(token, &connection);
  // Rows follow each connection's ordinal rather than token order, so the list keeps a steady
  // order.
  std::ranges::sort(ordered, {}, [](const auto& entry) { return entry.second->ordinal; });

  for (const auto& [token, connection] : ordered) {
    TouchscreenScreenBinding row;
    row.id = token;
    row.name = connection->name;
    const auto source = durableSource(token);
    if (const auto bound = sourceBindings_.find(token); bound != sourceBindings_.end()) {
      row.target = bound->second.target;
      row.rotation = bound->second.rotation;
      row.hasSavedCalibration = bound->second.calibration.has_value();
      // Any in-memory binding is reported as session-only, even one holding a stable target for a
      // touchscreen without a durable source.
      row.isSessionOnly = true;
    } else {
      if (const auto stored = storedSourceMapping(token)) {
        row.target = TouchscreenDisplayTarget::stable(stored->displayIdentity);
        row.rotation = stored->touchRotation.value_or(0);
        row.hasSavedCalibration = stored->touchCalibration.has_value();
      }
      // Without a stored pairing the row keeps its default target; it is session-only when no
      // durable source exists.
      row.isSessionOnly = !source;
      row.needsReconfirmation = hasConflictingStoredSource(token);
    }
    row.sharesControllerIdentity =
        connection->fingerprint && observedInstanceKeyCollisions_.contains(connection->fingerprint->instanceKey);
    // A key of the location-transport tier marks the touchscreen as identified by its port.
    row.isPortBound = source && source->instanceKey.tier == InstanceKeyTier::locationTransport;
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- The device layer's display questions ----

std::optional<DisplayIdentity> MonitorRoutingCoordinator::confirmedRecoveryDisplay(DeviceConnectionToken token) const {
  // A touchscreen with an in-memory binding or a conflicting stored pairing has no recovery
  // display.
  if (exhausted_ || !liveConnection(token) || sourceBindings_.contains(token)) return std::nullopt;
  if (hasConflictingStoredSource(token)) return std::nullopt;
  auto storedDisplay = [&]() -> std::optional<DisplayIdentity> {
    const auto stored = storedSourceMapping(token);
    if (!stored) return std::nullopt;
    return stored->displayIdentity;
  };
  // In per-touchscreen mode only the stored pairing counts.
  if (usesSourceBindings()) return storedDisplay();
  const TargetState& shared = target_->committedTargetState();
  if (isUserBackedProvenance(shared.provenance)) {
    const auto source = durableSource(token);
    if (!shared.owningInstanceKey || (source && source->instanceKey == *shared.owningInstanceKey)) {
      // A user-backed shared selection that is unowned or owned by this touchscreen wins, even
      // when its identity is empty; the stored pairing is then not consulted.
      return shared.selection.identity;
    }
  }
  // Otherwise the stored pairing, if any, supplies the display.
  return storedDisplay();
}

std::optional<DisplayIdentity> MonitorRoutingCoordinator::deferredCaptureDisplay(
    const InstanceKey& instanceKey, const std::optional<std::string>& descriptorHash,
    const DisplayTopology& topology) const {
  if (exhausted_) return std::nullopt;
  // Model-only or malformed keys cannot tie a stored pairing to one controller.
  if (!instanceKey.isStructurallyValid() || instanceKey.isModelOnly()) return std::nullopt;
  // Sources waiting for a stable binding, and keys seen or known to collide, are excluded because
  // the pairing could belong to another controller.
  if (sourcesAwaitingStableBinding_.contains(instanceKey) || observedInstanceKeyCollisions_.contains(instanceKey) ||
      target_->hasKnownControllerCollision(instanceKey)) {
    return std::nullopt;
  }
  // Both the digest's form and its equality with the stored hash must hold; an absent hash fails
  // here before any comparison.
  if (!isCanonicalDescriptorDigest(descriptorHash)) return std::nullopt;
  const auto record = store_->read(instanceKey);
  if (!record || !record->mapping) return std::nullopt;
  const StoredMonitorMapping& mapping = *record->mapping;
  if (!mapping.isStructurallyValid() || mapping.instanceKey != instanceKey ||
      mapping.provenance == SelectionProvenance::autoHighConfidence || mapping.model.descriptorHash != descriptorHash) {
    return std::nullopt;
  }
  // Wait only for a display that is not there: continuity may have withdrawn an identity, so the
  // reported one decides.
  if (std::ranges::any_of(topology.displays(),
                          [&](const DisplayInfo& d) { return d.reportedIdentity == mapping.displayIdentity; })) {
    return std::nullopt;
  }
  // The returned identity is a display the device layer should wait for.
  return mapping.displayIdentity;
}

}  // namespace orvelo
