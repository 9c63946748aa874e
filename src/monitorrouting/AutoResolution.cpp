// Automatic resolution: identity, stored pairing, protected shared choice and model peers first;
// scoring and ranking only when none of them decides.
#include <algorithm>
#include <limits>

#include "monitorrouting/MonitorAutoDetector.h"

namespace orvelo {

namespace {

using Reason = MonitorMatchReason;
namespace thresholds = MonitorDetectorThresholds;

// One candidate per display, in order, each scored by `rate`.
template <class Rate>
std::vector<MonitorCandidate> everyDisplay(const DisplayTopology& topology, Rate rate) {
  // snapshotIndex is the display's position in topology.displays(); rate returns a Rating, which
  // is unpacked into score and reasons.
  std::vector<MonitorCandidate> out;
  const auto& displays = topology.displays();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& [score, reasons] = rate(displays[i]);
    out.emplace_back(displays[i].identity, static_cast<std::int64_t>(i), score, reasons);
  }
  return out;
}

// Return type of the rate callbacks passed to everyDisplay.
struct Rating {
  std::int64_t score;
  std::vector<Reason> reasons;
};

// The displays carrying `identity` as equally scored candidates: 0 with ambiguousEqualCandidates.
std::vector<MonitorCandidate> carriersOf(const DisplayTopology& topology, const DisplayIdentity& identity) {
  // Callers use the count: none means the display is absent, one is selected, more than one is
  // ambiguous because identical identities cannot be told apart.
  std::vector<MonitorCandidate> out;
  const auto& displays = topology.displays();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (displays[i].identity == identity) {
      out.emplace_back(identity, static_cast<std::int64_t>(i), 0, std::vector{Reason::ambiguousEqualCandidates});
    }
  }
  return out;
}

// The remembered display scored 100 with `reason`, every other 0 with noEvidence.
std::vector<MonitorCandidate> reidentifyCandidates(const DisplayTopology& topology,
                                                   const std::optional<DisplayIdentity>& remembered, Reason reason,
                                                   std::int64_t score) {
  // Every display becomes a candidate, so a reidentify always asks the user, with the remembered
  // display ranked first by score.
  return everyDisplay(topology, [&](const DisplayInfo& display) {
    return display.identity == remembered ? Rating{score, {reason}} : Rating{0, {Reason::noEvidence}};
  });
}

// autoConfirmed is not a user choice here, but resolve still protects it when this instance owns
// it.
bool isUserChoice(SelectionProvenance provenance) {
  return provenance == SelectionProvenance::manual || provenance == SelectionProvenance::legacyMigrated;
}

}  // namespace

MonitorAutoResolution MonitorAutoDetector::resolve(DetectionTrigger trigger, const DisplayTopology& topology,
                                                   const TouchscreenFingerprint* fingerprint,
                                                   std::int64_t connectedModelPeers, const StoredMonitorMapping* stored,
                                                   const TargetState& currentState) {
  // Uses the bundled display model catalog when there is one, and no documented controller
  // displays.
  const auto& bundled = DisplayModelCatalog::bundled();
  return resolve(trigger, topology, fingerprint, connectedModelPeers, stored, currentState,
                 bundled ? &*bundled : nullptr, std::nullopt);
}

MonitorAutoResolution MonitorAutoDetector::resolve(DetectionTrigger trigger, const DisplayTopology& topology,
                                                   const TouchscreenFingerprint* fingerprint,
                                                   std::int64_t connectedModelPeers, const StoredMonitorMapping* stored,
                                                   const TargetState& currentState, const DisplayModelCatalog* catalog,
                                                   DocumentedDisplays documentedControllerDisplays) {
  // Without a usable fingerprint or any display there is nothing to match.
  if (!fingerprint || !fingerprint->isStructurallyValid() || topology.displays().empty()) {
    return MonitorAutoResolution::noMatch();
  }
  // A negative peer count is treated as 0.
  connectedModelPeers = std::max<std::int64_t>(connectedModelPeers, 0);

  // A pairing the system made on its own, never confirmed, counts as none.
  const StoredMonitorMapping* usable =
      stored && stored->isStructurallyValid() && stored->instanceKey == fingerprint->instanceKey &&
              stored->provenance != SelectionProvenance::autoHighConfidence
          ? stored
          : nullptr;
  // A trusted pairing that contradicts the controller's fingerprint applies nothing: every display
  // is offered with score 0.
  if (usable && usable->conflictsWithFingerprint(*fingerprint)) {
    return MonitorAutoResolution::ambiguous(everyDisplay(topology, [](const DisplayInfo&) {
      return Rating{0, {Reason::controllerFingerprintChanged}};
    }));
  }

  const bool unownedUserChoice = !currentState.owningInstanceKey && isUserChoice(currentState.provenance);
  // Example: a model-only fingerprint with 0 peers and an unowned manual choice goes to
  // resolveProtected below. With 1 peer, it takes the model-only path and reports a collision.
  if (fingerprint->isModelOnly() && !(unownedUserChoice && connectedModelPeers < 1)) {
    return resolveModelOnly(topology, *fingerprint, connectedModelPeers, catalog, documentedControllerDisplays);
  }
  const bool ownChoice = (isUserChoice(currentState.provenance) ||
                          currentState.provenance == SelectionProvenance::autoConfirmed) &&
                         currentState.owningInstanceKey == fingerprint->instanceKey;
  // Order of precedence: protected choice, then stored pairing, then sole display, then scoring.
  if (unownedUserChoice || ownChoice) return resolveProtected(trigger, topology, currentState.selection.identity);
  if (usable) return resolveStored(trigger, topology, *usable);
  if (topology.displays().size() == 1) return soleDisplay(topology, catalog, false);
  const auto candidates =
      scoreDisplays(topology, fingerprint, false, documentedControllerDisplays, catalog, std::nullopt);
  return rank(candidates, false);
}

MonitorAutoResolution MonitorAutoDetector::resolveStored(DetectionTrigger trigger, const DisplayTopology& topology,
                                                         const StoredMonitorMapping& stored) {
  const auto& remembered = stored.displayIdentity;
  // A reidentify ignores the stored pairing's result and offers every display.
  if (trigger == DetectionTrigger::userReidentify) {
    return MonitorAutoResolution::ambiguous(
        reidentifyCandidates(topology, remembered, Reason::priorPairing, thresholds::scorePriorPairing));
  }
  auto carriers = carriersOf(topology, remembered);
  if (carriers.empty()) return MonitorAutoResolution::storedMappingAbsent(stored, 0);
  if (carriers.size() > 1) return MonitorAutoResolution::ambiguous(std::move(carriers));
  // Exactly one display carries the remembered identity, so the stored pairing is applied with
  // high confidence.
  return MonitorAutoResolution::selected(
      MonitorCandidate(remembered, carriers.front().snapshotIndex, thresholds::scorePriorPairing,
                       {Reason::priorPairing}),
      MatchConfidence::high, MonitorSelectionAction::applyStoredPairing);
}

MonitorAutoResolution MonitorAutoDetector::resolveProtected(DetectionTrigger trigger, const DisplayTopology& topology,
                                                            const std::optional<DisplayIdentity>& identity) {
  // A protected choice without an identity cannot be located on any display.
  if (!identity) return MonitorAutoResolution::currentSelectionAbsent(std::nullopt, 0);
  if (trigger == DetectionTrigger::userReidentify) {
    return MonitorAutoResolution::ambiguous(
        reidentifyCandidates(topology, identity, Reason::storedManual, thresholds::scorePriorPairing));
  }
  auto carriers = carriersOf(topology, *identity);
  if (carriers.empty()) return MonitorAutoResolution::currentSelectionAbsent(identity, 0);
  if (carriers.size() > 1) return MonitorAutoResolution::ambiguous(std::move(carriers));
  MonitorCandidate chosen(identity, carriers.front().snapshotIndex, thresholds::scorePriorPairing,
                          {Reason::storedManual});
  // An automatic detection keeps the protected choice; a user-started one gets it back as the only
  // candidate to confirm instead of applying it.
  switch (trigger) {
    case DetectionTrigger::automatic:
      return MonitorAutoResolution::selected(std::move(chosen), MatchConfidence::high,
                                             MonitorSelectionAction::preserveCurrent);
    case DetectionTrigger::userInitiated:
    case DetectionTrigger::userReidentify:
      return MonitorAutoResolution::ambiguous({std::move(chosen)});
  }
  // Reached only for a trigger value outside the listed cases.
  return MonitorAutoResolution::ambiguous({std::move(chosen)});
}

MonitorAutoResolution MonitorAutoDetector::resolveModelOnly(const DisplayTopology& topology,
                                                            const TouchscreenFingerprint& fingerprint,
                                                            std::int64_t connectedModelPeers,
                                                            const DisplayModelCatalog* catalog,
                                                            DocumentedDisplays documentedControllerDisplays) {
  // Another connected device of the same model makes this one indistinguishable, so no display is
  // preferred.
  if (connectedModelPeers >= 1) {
    return MonitorAutoResolution::ambiguous(everyDisplay(topology, [](const DisplayInfo&) {
      return Rating{0, {Reason::modelOnlyCollision, Reason::modelOnlySessionOnly}};
    }));
  }
  if (topology.displays().size() == 1) return soleDisplay(topology, catalog, true);
  const auto candidates =
      scoreDisplays(topology, &fingerprint, true, documentedControllerDisplays, catalog, std::nullopt);
  return rank(candidates, true);
}

MonitorAutoResolution MonitorAutoDetector::soleDisplay(const DisplayTopology& topology,
                                                       const DisplayModelCatalog* catalog, bool modelOnly) {
  const auto& display = topology.displays().front();
  // A display whose frame cannot be turned into an event frame is never chosen, even when it is
  // the only one.
  if (!topology.usableCGEventFrame(display.appKitFrame)) return MonitorAutoResolution::noMatch();
  std::vector<Reason> reasons{Reason::soleDisplay};
  if (modelOnly) reasons.push_back(Reason::modelOnlySessionOnly);
  if (!display.identity) reasons.push_back(Reason::identityLess);
  // Only a flag that is true counts; any other value counts as not built-in.
  const bool builtin = display.isBuiltin == true;
  if (builtin) reasons.push_back(Reason::builtinDeprioritized);
  const bool nonTouch = catalog && catalog->nonTouchEvidence(display.modelKey, display.systemName);
  if (nonTouch) reasons.push_back(Reason::catalogNonTouchModel);
  // Applied without confirmation only when the display has an identity, is not built-in and is not
  // a catalog non-touch model.
  const bool sure = display.identity && !builtin && !nonTouch;
  return MonitorAutoResolution::selected(
      MonitorCandidate(display.identity, 0, thresholds::scoreSoleDisplay, std::move(reasons)),
      sure ? MatchConfidence::high : MatchConfidence::medium,
      sure ? MonitorSelectionAction::applySessionOnly : MonitorSelectionAction::requestConfirmation);
}

MonitorAutoResolution MonitorAutoDetector::rank(std::span<const MonitorCandidate> candidates, bool modelOnly) {
  if (candidates.empty()) return MonitorAutoResolution::noMatch();
  // The aspect-ratio bonus is left out when finding the best, so that bonus alone never breaks a
  // tie: two displays with equal base scores give an ambiguous result even if only one matches the
  // aspect ratio.
  const auto base = [](const MonitorCandidate& candidate) {
    return candidate.score - (candidate.has(Reason::aspectRatioMatch) ? thresholds::scoreAspect : 0);
  };
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  for (const auto& candidate : candidates) best = std::max(best, base(candidate));
  std::vector<const MonitorCandidate*> tops;
  for (const auto& candidate : candidates) {
    if (base(candidate) == best) tops.push_back(&candidate);
  }
  const auto all = [&] { return MonitorAutoResolution::ambiguous({candidates.begin(), candidates.end()}); };
  if (tops.size() > 1) return all();
  const MonitorCandidate& top = *tops.front();
  // When no display scored above 0, a single candidate or a top not marked as a non-touch model
  // yields no match; otherwise every candidate is offered.
  if (best <= 0) {
    if (candidates.size() == 1 || !top.has(Reason::catalogNonTouchModel)) return MonitorAutoResolution::noMatch();
    return all();
  }
  bool hasOther = false;
  std::int64_t bestOther = std::numeric_limits<std::int64_t>::min();
  // The runner-up is judged by its full score, aspect bonus included.
  for (const auto& candidate : candidates) {
    if (candidate.snapshotIndex == top.snapshotIndex) continue;
    hasOther = true;
    bestOther = std::max(bestOther, candidate.score);
  }
  // Catalog-based or model-only evidence, a missing identity, a score below highTier or too small
  // a lead all ask for confirmation. Example: if dominantMargin were 20, a top of 90 against 75
  // gives 70 < 75, which is unsure. With a single candidate the margin test is skipped.
  const bool unsure = !top.identity || modelOnly || top.has(Reason::catalogTouchscreenModel) ||
                      top.has(Reason::catalogModelAssociation) || top.score < thresholds::highTier ||
                      (hasOther && top.score - thresholds::dominantMargin < bestOther);
  return MonitorAutoResolution::selected(
      top, unsure ? MatchConfidence::medium : MatchConfidence::high,
      unsure ? MonitorSelectionAction::requestConfirmation : MonitorSelectionAction::applyFreshAutomaticAndPersist);
}

}  // namespace orvelo
