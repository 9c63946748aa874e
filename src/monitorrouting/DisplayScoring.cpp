// Display scoring: per display, the evidence for it being the touchscreen's display.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "knowledge/CompatibilityCatalog.h"
#include "monitorrouting/MonitorAutoDetector.h"
#include "routing/UnicodeText.h"

namespace orvelo {

namespace {

using Display = CompatibilityHint::Display;
using Reason = MonitorMatchReason;
namespace thresholds = MonitorDetectorThresholds;

bool sameLabel(std::string_view a, std::string_view b) {
  // Both sides are whitespace-collapsed before the Unicode name comparison, so extra spaces inside
  // a brand or model do not prevent a match.
  return unicode_text::sameName(unicode_text::collapsedWhiteSpace(a), unicode_text::collapsedWhiteSpace(b));
}

bool namesModel(const Display& documented, const DisplayModelCatalog::Record& record) {
  // Brand and model must both match; the same model under another brand does not count.
  return sameLabel(documented.brand, record.brand) && sameLabel(documented.model, record.model);
}

bool hasTouchEvidence(const DisplayModelCatalog::Record& record) {
  // `touchscreen` must be explicitly true, and the touch specification must exist and be an HTTPS
  // resource by the catalog's test.
  return record.touchscreen == true && record.touchSpecification &&
         DisplayModelCatalog::isHTTPSResource(*record.touchSpecification);
}

// A display whose settled data sheets all top out below what the controller has shown cannot be
// its display. Any sheet that is unconfirmed, open-ended or without counts keeps it.
bool ruledOutByContacts(const DisplayModelCatalog& catalog, const DisplayInfo& display, std::int64_t observed) {
  const auto sheets = catalog.documentedSpecifications(display.modelKey, display.systemName);
  // With no documented sheets there is nothing to rule the display out with, so it stays a
  // candidate.
  if (sheets.empty()) return false;
  // Only the last listed maximum of each sheet is compared: sheets ending at 2 and 5 rule the
  // display out for 6 observed contacts, but keep it for 5, because 5 < 5 is false.
  return std::ranges::all_of(sheets, [&](const DisplayModelCatalog::TouchSpecification& sheet) {
    return !sheet.variantIdentityUnconfirmed && !sheet.includesUnspecifiedMaximum &&
           !sheet.maximumContactCounts.empty() && sheet.maximumContactCounts.back() < observed;
  });
}

// What scoring knows of one display before building its candidate.
struct DisplayEvidence {
  std::optional<DisplayModelCatalog::Record> record;    // none for built-in or key-less displays
  std::optional<DisplayModelCatalog> variantCatalog;    // the variant the name picks, when one
  // Pointers into the span passed to associationList; they are valid only while that storage
  // lives.
  std::vector<const Display*> associations;             // documented displays the record matches
  bool contradicted = false;
  // Set only when there are associations, no contradiction, a model key, a catalog, and a variant
  // identity the shared catalog confirms.
  bool trusted = false;

  const DisplayModelCatalog* perDisplayCatalog(const DisplayModelCatalog* catalog) const {
    // A variant catalog picked by the display's name takes precedence over the shared one.
    return variantCatalog ? &*variantCatalog : catalog;
  }
};

std::vector<const Display*> associationList(std::span<const Display> documented, const DisplayInfo& display,
                                            const DisplayModelCatalog* perDisplay) {
  // Built-in displays, displays without a model key and runs without documented displays or a
  // catalog get no associations.
  if (documented.empty() || display.isBuiltin == true || !display.modelKey || !perDisplay) return {};
  if (perDisplay->variantIdentityUnconfirmed(*display.modelKey)) return {};
  const auto record = perDisplay->match(*display.modelKey);
  // A record marked non-touch ends the search; a record whose touch status is unknown still goes
  // on to the brand and model comparison.
  if (!record || record->touchscreen == false) return {};
  std::vector<const Display*> out;
  for (const auto& entry : documented) {
    if (record->matches(entry.brand, entry.model)) out.push_back(&entry);
  }
  return out;
}

// The controller has shown more contacts than every declaration that applies to this display.
bool isContradicted(std::span<const Display> documented, const DisplayInfo& display, const DisplayEvidence& evidence,
                    const DisplayModelCatalog* catalog, std::optional<std::int64_t> observed) {
  // One observed contact or none can never exceed a declaration.
  if (!observed || *observed <= 1) return false;
  std::vector<const Display*> declaring = evidence.associations;
  // Without associations, the declarations of the model the catalog names for this display are
  // used instead.
  if (declaring.empty() && !documented.empty() && display.isBuiltin != true && display.modelKey && catalog) {
    if (const auto named = catalog->namedModelForDeclarations(*display.modelKey, display.systemName)) {
      for (const auto& entry : documented) {
        if (namesModel(entry, *named)) declaring.push_back(&entry);
      }
    }
  }
  std::vector<const CompatibilityHint::Declaration*> declarations;
  for (const Display* entry : declaring) {
    for (const auto& declaration : entry->declarations) declarations.push_back(&declaration);
  }
  const DisplayModelCatalog* perDisplay = evidence.perDisplayCatalog(catalog);
  std::optional<std::string> number;
  // A confirmed manufacturer number lets declarations tied to other variants be dropped.
  if (display.modelKey && perDisplay) number = perDisplay->confirmedManufacturerNumber(*display.modelKey);
  if (number) {
    std::erase_if(declarations, [&](const CompatibilityHint::Declaration* declaration) {
      return declaration->variant && !unicode_text::sameNumber(*declaration->variant, *number);
    });
  } else if (std::ranges::none_of(declarations, [](const auto* declaration) { return !declaration->variant; })) {
    // Every declaration is limited to a variant the display cannot be told to be.
    return false;
  }
  // Filtering may have removed every declaration, leaving nothing to contradict.
  if (declarations.empty()) return false;
  std::int64_t largest = 0;
  for (const auto* declaration : declarations) largest = std::max(largest, declaration->touchPoints);
  // Declarations of 2 and 10 touch points are not contradicted by 10 observed contacts but are by
  // 11.
  return largest < *observed;
}

std::vector<Display> bundledDocumentedDisplays(const TouchscreenFingerprint& fingerprint) {
  std::vector<Display> out;
  const auto& bundled = CompatibilityCatalog::bundled();
  // Without a bundled catalog the run has no documented displays.
  if (!bundled) return out;
  // The possible displays of every hint for the controller's vendor and product are flattened in
  // hint order.
  for (auto& hint : bundled->hints(fingerprint.model.vendorID, fingerprint.model.productID, std::nullopt)) {
    for (auto& entry : hint.possibleDisplays) out.push_back(std::move(entry));
  }
  return out;
}

// Displays whose data sheets rule out the contacts the controller has shown are not candidates.
std::vector<bool> eligibleDisplays(const std::vector<DisplayInfo>& displays, const DisplayModelCatalog* catalog,
                                   std::optional<std::int64_t> observedMaximumContacts) {
  std::vector<bool> eligible(displays.size(), true);
  // Contacts are weighed only when at least 2 were seen and a catalog exists; otherwise every
  // display stays eligible.
  if (observedMaximumContacts && *observedMaximumContacts >= 2 && catalog) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
      eligible[i] = !ruledOutByContacts(*catalog, displays[i], *observedMaximumContacts);
    }
  }
  return eligible;
}

std::vector<DisplayEvidence> gatherEvidence(const std::vector<DisplayInfo>& displays,
                                            std::span<const Display> documented, const DisplayModelCatalog* catalog,
                                            std::optional<std::int64_t> observedMaximumContacts) {
  std::vector<DisplayEvidence> evidence(displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& display = displays[i];
    auto& known = evidence[i];
    // Built-in displays never get a record.
    if (catalog && display.modelKey && display.isBuiltin != true) known.record = catalog->match(*display.modelKey);
    if (catalog) known.variantCatalog = catalog->catalogForNamedVariant(display.modelKey, display.systemName);
    // The order matters: the variant catalog must be set before associations are found, and
    // associations before the contradiction check, which reads them.
    known.associations = associationList(documented, display, known.perDisplayCatalog(catalog));
    known.contradicted = isContradicted(documented, display, known, catalog, observedMaximumContacts);
    known.trusted = !known.associations.empty() && !known.contradicted && display.modelKey && catalog &&
                    !catalog->variantIdentityUnconfirmed(*display.modelKey);
  }
  return evidence;
}

// The documented displays some eligible display is trusted to be.
std::vector<const Display*> trustedAssociations(const std::vector<bool>& eligible,
                                                const std::vector<DisplayEvidence>& evidence) {
  std::vector<const Display*> associated;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    if (eligible[i] && evidence[i].trusted) {
      // Associations are concatenated, so a documented display trusted through two displays
      // appears twice.
      associated.insert(associated.end(), evidence[i].associations.begin(), evidence[i].associations.end());
    }
  }
  return associated;
}

// What every display's score is weighed against.
struct ScoringContext {
  const DisplayModelCatalog* catalog;
  std::optional<std::int64_t> observedMaximumContacts;
  // Once any documented display is trusted, a catalog listing counts only for displays of those models.
  std::vector<const Display*> associated;
  // True when exactly one display is not marked built-in; displays whose built-in flag is unknown
  // count as external.
  bool hasSoleExternal;
  std::optional<double> controllerAspect;
  bool modelOnly;
};

// The catalog's word on one display: a trusted association, or a touchscreen listing of its model.
void scoreCatalogListing(const DisplayInfo& display, const DisplayEvidence& known, const ScoringContext& context,
                         std::vector<Reason>& reasons, std::int64_t& score) {
  const DisplayModelCatalog* catalog = context.catalog;
  bool confirmedTouchListing = false;
  // A listing is confirmed only when the matched record carries touch evidence and the catalog's
  // own entry for the key confirms it for numbered variants.
  if (display.modelKey && catalog && known.record && hasTouchEvidence(*known.record)) {
    const auto listed = catalog->records().find(*display.modelKey);
    confirmedTouchListing = listed != catalog->records().end() &&
                            DisplayModelCatalog::hasTouchEvidenceForNumberedVariants(listed->second);
  }
  std::optional<DisplayModelCatalog::NamedTouchscreenModel> named;
  if (catalog) {
    named = catalog->namedTouchscreenModel(display.modelKey, display.systemName, context.observedMaximumContacts);
  }
  // The named model's record takes precedence over the display's own record as the one compared
  // with the trusted documented models.
  const DisplayModelCatalog::Record* comparison = named ? &named->record : (known.record ? &*known.record : nullptr);
  const bool matchesAssociated = comparison && std::ranges::any_of(context.associated, [&](const Display* entry) {
                                   return namesModel(*entry, *comparison);
                                 });

  if (known.trusted) {
    reasons.push_back(Reason::catalogModelAssociation);
    // The score is assigned, not added, so a trusted sole external display ends at
    // scoreSoleExternal rather than twice that.
    score = thresholds::scoreSoleExternal;
  } else if (!context.associated.empty() && !matchesAssociated) {
    // Another display is the documented model; a listing of this one does not count.
  } else if (known.contradicted || display.isBuiltin == true) {
  } else if (confirmedTouchListing) {
    reasons.push_back(Reason::catalogTouchscreenModel);
    score = thresholds::scoreSoleExternal;
  } else if (named) {
    reasons.push_back(Reason::catalogTouchscreenModel);
    // The second reason tells whether the manufacturer number or only the display name chose the
    // model.
    reasons.push_back(named->matchedManufacturerNumber ? Reason::catalogManufacturerNumber
                                                       : Reason::catalogDisplayName);
    score = thresholds::scoreSoleExternal;
  }
}

MonitorCandidate scoreDisplay(const DisplayInfo& display, std::size_t index, const DisplayEvidence& known,
                              const ScoringContext& context) {
  std::vector<Reason> reasons;
  std::int64_t score = 0;
  bool nonTouch = false;
  if (display.isBuiltin == true) {
    reasons.push_back(Reason::builtinDeprioritized);
    // A built-in display starts from the penalty and skips the non-touch check.
    score = thresholds::scoreBuiltinPenalty;
  } else if (context.catalog && context.catalog->nonTouchEvidence(display.modelKey, display.systemName)) {
    reasons.push_back(Reason::catalogNonTouchModel);
    nonTouch = true;
  }
  // A non-touch or contradicted display gets no sole-external bonus.
  if (!nonTouch && context.hasSoleExternal && display.isBuiltin != true && !known.contradicted) {
    score += thresholds::scoreSoleExternal;
    reasons.push_back(Reason::soleExternalDisplay);
  }
  // Runs after the sole-external bonus because it may overwrite the score with its own value.
  scoreCatalogListing(display, known, context, reasons, score);

  const auto displayAspect = display.aspectRatio();
  if (context.controllerAspect && displayAspect &&
      std::abs(*context.controllerAspect - *displayAspect) <= thresholds::aspectTolerance) {
    score += thresholds::scoreAspect;
    reasons.push_back(Reason::aspectRatioMatch);
  }
  // Flagged alongside any other reasons, so an identity-less display is never reported as having
  // no evidence.
  if (!display.identity) reasons.push_back(Reason::identityLess);
  if (context.modelOnly) {
    // A model-only run always adds this reason, so noEvidence appears only in other runs.
    reasons.push_back(Reason::modelOnlySessionOnly);
  } else if (reasons.empty()) {
    reasons.push_back(Reason::noEvidence);
  }
  // The index is the display's position in the topology, not in the candidate list, because
  // ineligible displays are skipped.
  return MonitorCandidate(display.identity, static_cast<std::int64_t>(index), score, std::move(reasons));
}

}  // namespace

std::vector<MonitorCandidate> MonitorAutoDetector::scoreDisplays(const DisplayTopology& topology,
                                                                 const TouchscreenFingerprint* fingerprint,
                                                                 bool modelOnly,
                                                                 DocumentedDisplays documentedControllerDisplays,
                                                                 const DisplayModelCatalog* catalog,
                                                                 std::optional<std::int64_t> observedMaximumContacts) {
  // Without complete output geometry no display is scored at all.
  if (!topology.hasCompleteOutputGeometry()) return {};
  const auto& displays = topology.displays();

  const std::vector<bool> eligible = eligibleDisplays(displays, catalog, observedMaximumContacts);
  const auto externalCount = std::ranges::count_if(displays, [](const DisplayInfo& d) { return d.isBuiltin != true; });

  std::vector<Display> looked;
  std::span<const Display> documented;
  // Documented displays passed by the caller win over the bundled lookup; with neither, the span
  // stays empty.
  if (documentedControllerDisplays) {
    documented = *documentedControllerDisplays;
  } else if (fingerprint) {
    // `looked` owns the bundled entries and must outlive `evidence`, whose associations point into
    // it.
    looked = bundledDocumentedDisplays(*fingerprint);
    documented = looked;
  }

  const std::vector<DisplayEvidence> evidence = gatherEvidence(displays, documented, catalog, observedMaximumContacts);
  const ScoringContext context{
      .catalog = catalog,
      .observedMaximumContacts = observedMaximumContacts,
      .associated = trustedAssociations(eligible, evidence),
      .hasSoleExternal = externalCount == 1,
      .controllerAspect = fingerprint ? fingerprint->model.aspectRatio() : std::optional<double>(),
      .modelOnly = modelOnly,
  };

  std::vector<MonitorCandidate> candidates;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    if (eligible[i]) candidates.push_back(scoreDisplay(displays[i], i, evidence[i], context));
  }
  return candidates;
}

}  // namespace orvelo
