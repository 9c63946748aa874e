#include "interaction/TouchInteractionRules.h"

#include <algorithm>
#include <string>

#include "interaction/ShippedInteractionSurfaces.h"

namespace orvelo {

namespace {

std::vector<TouchInteractionApproval> shippedList(ShippedInteractionSurface::List list) {
  std::vector<TouchInteractionApproval> rows;
  for (const auto& row : kShippedInteractionSurfaces) {
    if (row.list != list) continue;
    rows.push_back(TouchInteractionApproval{std::string(row.applicationID), std::string(row.applicationVersion),
                                            std::string(row.systemBuild), row.region, row.policyRevision,
                                            row.surfaceProfile});
  }
  return rows;
}

std::vector<TouchInteractionApproval> ofBuild(const std::vector<TouchInteractionApproval>& rows,
                                              std::string_view build) {
  std::vector<TouchInteractionApproval> kept;
  if (build.empty()) return kept;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept),
               [&](const TouchInteractionApproval& row) { return row.systemBuild == build; });
  return kept;
}

bool contains(const std::vector<TouchInteractionApproval>& rows, const TouchInteractionApproval& approval) {
  return std::find(rows.begin(), rows.end(), approval) != rows.end();
}

std::optional<TouchInteractionRules::Match> search(const std::vector<TouchInteractionApproval>& verified,
                                                   const std::vector<TouchInteractionApproval>& evaluation,
                                                   const TouchInteractionScope& scope, TouchInteractionRegion region,
                                                   std::optional<TouchInteractionSurfaceProfile> surfaceProfile) {
  using Source = TouchInteractionRules::Source;
  TouchInteractionApproval candidate{scope.applicationID, scope.applicationVersion, scope.systemBuild,
                                     region, TouchInteractionApproval::kPolicyRevision, surfaceProfile};
  if (surfaceProfile && contains(verified, candidate)) return TouchInteractionRules::Match{candidate, Source::verified};
  if (contains(evaluation, candidate)) return TouchInteractionRules::Match{candidate, Source::evaluation};
  candidate.surfaceProfile.reset();
  if (contains(evaluation, candidate)) return TouchInteractionRules::Match{candidate, Source::evaluation};
  return std::nullopt;
}

}  // namespace

std::vector<TouchInteractionApproval> TouchInteractionRules::shippedNavigation() {
  return shippedList(ShippedInteractionSurface::List::navigation);
}

std::vector<TouchInteractionApproval> TouchInteractionRules::shippedSelectionMenus() {
  return shippedList(ShippedInteractionSurface::List::selectionMenu);
}

TouchInteractionRules TouchInteractionRules::shipped() {
  return TouchInteractionRules{shippedNavigation(), {}, shippedSelectionMenus(), {}};
}

TouchInteractionRules TouchInteractionRules::scoped(std::string_view build) const {
  return TouchInteractionRules{ofBuild(verified, build), ofBuild(evaluation, build),
                               ofBuild(verifiedSelectionMenus, build), ofBuild(evaluationSelectionMenus, build)};
}

std::optional<TouchInteractionRules::Match> TouchInteractionRules::match(
    const TouchInteractionScope& scope, TouchInteractionRegion region,
    std::optional<TouchInteractionSurfaceProfile> surfaceProfile) const {
  return search(verified, evaluation, scope, region, surfaceProfile);
}

std::optional<TouchInteractionRules::Match> TouchInteractionRules::selectionMenuMatch(
    const TouchInteractionScope& scope, std::optional<TouchInteractionSurfaceProfile> surfaceProfile) const {
  return search(verifiedSelectionMenus, evaluationSelectionMenus, scope, TouchInteractionRegion::scrollableContent,
                surfaceProfile);
}

bool TouchInteractionRules::mayMatch(std::string_view applicationID) const {
  const bool verifiedNames = std::any_of(verified.begin(), verified.end(), [&](const TouchInteractionApproval& row) {
    return row.applicationID == applicationID && row.surfaceProfile.has_value();
  });
  return verifiedNames || std::any_of(evaluation.begin(), evaluation.end(), [&](const TouchInteractionApproval& row) {
           return row.applicationID == applicationID;
         });
}

}  // namespace orvelo
