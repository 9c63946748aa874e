// The catalog's queries: display hints for a controller, the parser check and the shadow plans
// that fit a controller. All read the immutable document and return new values.

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "knowledge/CompatibilityCatalog.h"
#include "knowledge/CompatibilityCatalogDocument.h"
#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

using Document = CompatibilityCatalog::Document;
using Fingerprint = CompatibilityResolver::Fingerprint;


// The stored IDs are 16-bit, so a requested ID outside 0..65535 matches no controller.
bool isController(const Document::Controller& controller, std::int64_t vendorID, std::int64_t productID) {
  return controller.vendorID == vendorID && controller.productID == productID;
}

// Builds one controller's hint. It gathers the evidence the controller, its associated models and
// their declarations cite, keeps descriptor-review evidence only for the given hash, and keeps
// sources only when some kept evidence cites them.
CompatibilityHint hintFor(const Document& document, const Document::Controller& controller,
                          const std::optional<std::string>& descriptorHash) {
  CompatibilityHint hint;
  hint.catalogRevision = document.revision;
  hint.controller = controller.label;

  // Views into the controller's strings, which live in the immutable document.
  std::unordered_set<std::string_view> referenced(controller.evidenceIDs.begin(), controller.evidenceIDs.end());
  for (const auto& association : document.associations) {
    if (association.controllerID != controller.id) continue;
    // Validation required each displayID to name a model, so the guard below only protects the
    // lookup.
    const auto model = std::find_if(document.models.begin(), document.models.end(),
                                    [&](const auto& m) { return m.id == association.displayID; });
    if (model == document.models.end()) continue;
    hint.possibleDisplays.push_back(
        CompatibilityHint::Display{model->brand, model->model, association.evidenceIDs, model->declarations});
  }
  // The displays are fully built before their ids are collected: a later push_back could
  // reallocate the vector and leave the views in `referenced` dangling.
  for (const auto& display : hint.possibleDisplays) {
    referenced.insert(display.associationEvidence.begin(), display.associationEvidence.end());
    for (const auto& declaration : display.declarations) referenced.insert(declaration.evidenceID);
  }

  // Descriptor-review evidence counts only for the descriptor the caller actually has.
  std::unordered_set<std::string_view> descriptorSpecific;
  // The hash arrives lower-cased from `hints`, matching the lower-case digests validation
  // enforced.
  if (descriptorHash) {
    for (const auto& plan : controller.shadowPlans) {
      if (plan.descriptorHash == *descriptorHash) descriptorSpecific.insert(plan.evidenceID);
    }
    if (controller.descriptorReviews) {
      for (const auto& review : *controller.descriptorReviews) {
        if (review.descriptorHash == *descriptorHash) {
          descriptorSpecific.insert(review.evidenceIDs.begin(), review.evidenceIDs.end());
        }
      }
    }
  }

  std::unordered_set<std::string_view> keptSources;
  // Walking the document's evidence list keeps catalog order, whatever order the ids were
  // referenced in.
  for (const auto& item : document.evidence) {
    if (!referenced.contains(item.id)) continue;
    // With no hash given, `descriptorSpecific` is empty and every descriptor-review item is
    // dropped.
    if (item.scope == CompatibilityHint::Evidence::Scope::descriptorReview && !descriptorSpecific.contains(item.id)) {
      continue;
    }
    hint.evidence.push_back(item);
    keptSources.insert(item.sourceID);
  }
  // Sources come out in document order, not in the order evidence cited them.
  for (const auto& source : document.sources) {
    if (keptSources.contains(source.id)) hint.sources.push_back(source);
  }
  return hint;
}

}  // namespace

std::vector<CompatibilityHint> CompatibilityCatalog::hints(std::int64_t vendorID, std::int64_t productID,
                                                           std::optional<std::string_view> descriptorHash) const {
  std::optional<std::string> lowered;
  // Lower-cased so an upper-case digest from the caller still matches the stored digests.
  if (descriptorHash) lowered = ascii::lowercased(*descriptorHash);
  std::vector<CompatibilityHint> out;
  for (const auto& controller : document_->controllers) {
    if (isController(controller, vendorID, productID)) out.push_back(hintFor(*document_, controller, lowered));
  }
  return out;
}

// Checks every plan of every controller. One plan whose parser is missing or too old makes the
// result false.
bool CompatibilityCatalog::hasRequiredParsers() const {
  const auto& installed = installedParsers();
  for (const auto& controller : document_->controllers) {
    for (const auto& plan : controller.shadowPlans) {
      const auto found = installed.find(plan.parserID);
      // A missing parser counts as version 0, below every valid plan's minimum.
      const std::int64_t version = found == installed.end() ? 0 : found->second;
      if (version < plan.minimumParserVersion) return false;
    }
  }
  return true;
}

// Turns plans into resolver candidates, lets the resolver decide which fit and in what order, then
// maps each accepted candidate back to its plan by id. Plan ids are unique catalog-wide, so the
// mapping is one to one.
std::vector<ShadowPlan> CompatibilityCatalog::eligiblePlans(const std::vector<ShadowPlan>& plans,
                                                            const Fingerprint& fingerprint,
                                                            const CompatibilityResolver::InstalledParsers& installed,
                                                            std::optional<std::uint8_t> reportID) const {
  std::vector<CompatibilityResolver::Candidate> candidates;
  std::unordered_map<std::string_view, const ShadowPlan*> planByID;
  for (const auto& plan : plans) {
    // With no report ID requested, plans for every report ID are considered.
    if (reportID && plan.reportID != *reportID) continue;
    // The identity comes from the fingerprint, so the resolver's identity check always passes:
    // the caller already chose the controllers whose plans these are.
    candidates.push_back(CompatibilityResolver::Candidate{
        plan.id, plan.revision, fingerprint.vendorID, fingerprint.productID, plan.descriptorHash,
        plan.interfaceNumber, plan.parserID, plan.minimumParserVersion,
        CompatibilityResolver::Evidence::reviewedProtocol, false});
    planByID.emplace(plan.id, &plan);
  }
  std::vector<ShadowPlan> out;
  // The output follows the resolver's evaluation order; rejected candidates are dropped.
  for (const auto& evaluation : CompatibilityResolver::resolve(candidates, fingerprint, installed)) {
    if (evaluation.rejection) continue;
    if (const auto found = planByID.find(evaluation.candidate.id); found != planByID.end()) {
      out.push_back(*found->second);
    }
  }
  return out;
}

// First collects the exact matches, the plans of every controller with the fingerprint's vendor
// and product ID.
std::vector<ShadowPlan> CompatibilityCatalog::shadowPlans(const Fingerprint& fingerprint,
                                                          const CompatibilityResolver::InstalledParsers& installed,
                                                          std::optional<std::uint8_t> reportID,
                                                          bool allowDescriptorReuse) const {
  std::vector<ShadowPlan> exactPlans;
  for (const auto& controller : document_->controllers) {
    if (!isController(controller, fingerprint.vendorID, fingerprint.productID)) continue;
    exactPlans.insert(exactPlans.end(), controller.shadowPlans.begin(), controller.shadowPlans.end());
  }
  auto exact = eligiblePlans(exactPlans, fingerprint, installed, reportID);

  // Without reuse, or with no descriptor hash to match, only the exact plans count, capped at
  // eight.
  if (!allowDescriptorReuse || !fingerprint.descriptorHash) {
    if (exact.size() > kMaxShadowPlans) exact.resize(kMaxShadowPlans);
    return exact;
  }

  // Stored digests are lower-case, so the fingerprint's hash is lower-cased before comparing.
  const std::string hash = ascii::lowercased(*fingerprint.descriptorHash);
  std::vector<ShadowPlan> reusablePlans;
  for (const auto& controller : document_->controllers) {
    // Matching controllers are skipped here, since their plans already went into `exact`.
    if (isController(controller, fingerprint.vendorID, fingerprint.productID)) continue;
    for (const auto& plan : controller.shadowPlans) {
      // Only parallel-hid-input plans reviewed for exactly this descriptor can be reused.
      if (plan.parserID == ShadowPlan::kParallelHidInputParser && plan.descriptorHash == hash) {
        reusablePlans.push_back(plan);
      }
    }
  }
  const auto reused = eligiblePlans(reusablePlans, fingerprint, installed, reportID);

  // The controller's own plans win a report ID over reused ones; one plan per report ID.
  std::vector<ShadowPlan> taken;
  std::set<std::uint8_t> takenReports;
  // Exact plans are taken before reused ones. Say exact plans cover reports 1 and 2 and reused
  // ones cover 2 and 3: the result holds the own plans for 1 and 2, then the reused plan for 3.
  // Exact plans using another parser are dropped on this path.
  for (const auto* list : std::array<const std::vector<ShadowPlan>*, 2>{&exact, &reused}) {
    for (const auto& plan : *list) {
      // The cap is checked before each addition, so at most eight plans come back.
      if (taken.size() == kMaxShadowPlans) return taken;
      if (plan.parserID != ShadowPlan::kParallelHidInputParser) continue;
      if (!takenReports.insert(plan.reportID).second) continue;
      taken.push_back(plan);
    }
  }
  return taken;
}

}  // namespace orvelo
