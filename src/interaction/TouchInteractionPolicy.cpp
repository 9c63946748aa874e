/*
 * Decides a contact's behaviour in three stages. refusedContext runs ordered tests of the context
 * and the evidence. regionCandidate maps the observed region to a direct behaviour or to a classic
 * exit. decide then checks the built-in approval and the surface's validity. A failure after a
 * candidate is found keeps that candidate as `recommended` while `effective` stays classic.
 */
#include "interaction/TouchInteractionPolicy.h"

#include <cmath>
#include <optional>
#include <variant>

#include "foundation/Result.h"
#include "interaction/ShippedInteractionSurfaces.h"

namespace orvelo {

namespace {

using Behavior = TouchInteractionDecision::Behavior;
using Reason = TouchInteractionDecision::Reason;
using Region = TouchInteractionRegion;
using Status = TouchSurfaceObservation::Status;

// Both recommended and effective are classic. The region defaults to unknown for exits taken
// before the region is read.
constexpr TouchInteractionDecision classic(Reason reason, Region region = Region::unknown) {
  return {Behavior::classic, Behavior::classic, region, reason};
}

// Edges count as inside: the platform's rectangle containment.
bool containsRect(const Rect& outer, const Rect& inner) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

// The region's direct behaviour and the reason it succeeds with, when it may act directly.
struct Candidate {
  Behavior behavior;
  Reason success;
};

}  // namespace

// Window number 0 counts as absent, so a scope needs either a nonzero number or a native identity.
// An Empty display target fails.
bool TouchInteractionPolicy::isValidScope(const TouchInteractionScope& scope) {
  return scope.applicationPID >= 1 && (scope.windowID != 0 || scope.nativeWindowIdentity.has_value()) &&
         !scope.applicationID.empty() && !scope.applicationVersion.empty() && !scope.systemBuild.empty() &&
         !std::holds_alternative<PointerTargetToken::Empty>(scope.displayTarget.value());
}

namespace {

// The ordered tests of the request and its surface evidence, up to the region; none when all pass.
std::optional<TouchInteractionDecision> refusedContext(const TouchInteractionRequest& request) {
  // This is the only exit where effective is suppressed while recommended stays classic. It comes
  // first, so no later reason can hide it.
  if (!request.outputAuthorized) {
    return TouchInteractionDecision{Behavior::classic, Behavior::suppressed, Region::unknown,
                                    Reason::outputUnavailable};
  }
  if (request.forceClassic) return classic(Reason::classicRequested);

  const Point contact = request.contactPosition;
  if (!TouchInteractionPolicy::isValidScope(request.scope) || !hasValidBounds(request.targetBounds) ||
      !std::isfinite(contact.x) || !std::isfinite(contact.y) || !request.targetBounds.contains(contact) ||
      !std::isfinite(request.uptime)) {
    return classic(Reason::invalidContext);
  }

  if (!request.observation) return classic(Reason::noSurfaceEvidence);
  const TouchSurfaceObservation& observation = *request.observation;
  // Evidence gathered for a different scope, such as another window, is never reused.
  if (observation.scope != request.scope) return classic(Reason::scopeChanged);

  // Each status other than ready maps to its own classic reason; only ready falls through.
  switch (observation.status) {
    case Status::ready:
      break;
    case Status::unknown:
      return classic(Reason::noSurfaceEvidence);
    case Status::permissionDenied:
      return classic(Reason::permissionDenied);
    case Status::timedOut:
      return classic(Reason::probeTimedOut);
    case Status::ambiguous:
      return classic(Reason::ambiguousSurface);
  }

  // Written so that a NaN age fails too.
  const double age = request.uptime - observation.observedAt;
  // With kMaximumObservationAge 1.0 and uptime 10.5: observedAt 9.5 gives age 1.0 and passes,
  // while 9.4 gives 1.1 and fails. An observation from the future gives a negative age and fails
  // as well.
  if (!std::isfinite(observation.observedAt) || !(age >= 0 && age <= TouchInteractionPolicy::kMaximumObservationAge)) {
    return classic(Reason::staleSurface);
  }

  // The surface must lie wholly within the target bounds and must still hold the contact.
  if (!hasValidBounds(observation.bounds) || !containsRect(request.targetBounds, observation.bounds) ||
      !observation.bounds.contains(contact)) {
    return classic(Reason::contactOutsideSurface);
  }
  // This runs after the bounds test, so a contact that missed the surface reports
  // contactOutsideSurface instead.
  if (!observation.childHitTestComplete) return classic(Reason::incompleteHitTest);
  return std::nullopt;
}

// The direct behaviour the region may take, or the classic decision that ends the request.
Expected<Candidate, TouchInteractionDecision> regionCandidate(Region region, const TouchInteractionRequest& request,
                                                              bool scrollingEnabled) {
  // Only file-browser regions and scrollable content can yield a candidate. Every other known
  // region ends classic and keeps its region in the decision.
  switch (region) {
    case Region::unknown:
      return Unexpected(classic(Reason::noSurfaceEvidence));
    case Region::editableText:
      return Unexpected(classic(Reason::textSupportRequired, region));
    case Region::selectionHandle:
    case Region::slider:
    case Region::windowChrome:
    case Region::canvas:
    case Region::draggableObject:
    case Region::menu:
      return Unexpected(classic(Reason::preserveControlBehavior, region));
    case Region::fileBrowserObject:
    case Region::fileBrowserBackground:
      // Both file-browser regions qualify only when the scope's application ID equals
      // kFileBrowserApplicationID.
      if (request.scope.applicationID != kFileBrowserApplicationID) {
        return Unexpected(classic(Reason::preserveControlBehavior, region));
      }
      return Candidate{Behavior::directObject, Reason::verifiedFileBrowser};
    case Region::scrollableContent:
      // With scrolling disabled, the region is kept but no candidate is given.
      if (!scrollingEnabled) return Unexpected(classic(Reason::scrollingDisabled, region));
      return Candidate{Behavior::directNavigation, Reason::verifiedScrollableContent};
  }
  return Unexpected(classic(Reason::noSurfaceEvidence));
}

}  // namespace

TouchInteractionDecision TouchInteractionPolicy::decide(const TouchInteractionRequest& request, bool scrollingEnabled) {
  // When refusedContext passes, an observation is present, and the next line relies on that.
  if (auto refused = refusedContext(request)) return *refused;
  const TouchSurfaceObservation& observation = *request.observation;
  const Region region = observation.region;
  const auto found = regionCandidate(region, request, scrollingEnabled);
  if (!found) return found.error();
  const Candidate candidate = *found;

  // A withheld decision keeps the candidate as recommended, so a log shows what approval or
  // validity blocked.
  const auto withheld = [&](Reason reason) {
    return TouchInteractionDecision{candidate.behavior, Behavior::classic, region, reason};
  };
  if (!request.approval) return withheld(Reason::approvalRequired);
  const TouchInteractionApproval& approval = *request.approval;
  // The expected approval copies the approval's own profile, so the == test checks every field
  // except the profile. The profile is checked next, and an absent profile accepts any observed
  // one.
  const TouchInteractionApproval expected{request.scope.applicationID,
                                          request.scope.applicationVersion,
                                          request.scope.systemBuild,
                                          region,
                                          TouchInteractionApproval::kPolicyRevision,
                                          approval.surfaceProfile};
  if (approval != expected) return withheld(Reason::approvalMismatch);
  // For example, an approval for finderListView against an observation of finderIconView is a
  // mismatch.
  if (approval.surfaceProfile && observation.surfaceProfile != approval.surfaceProfile) {
    return withheld(Reason::approvalMismatch);
  }

  // Without a validity object, nothing can confirm that the surface is still current.
  if (!observation.validity) return withheld(Reason::contextUnverified);
  // Two separate locked reads, never one lock held across both: the first settles success, the
  // second only which failure to report.
  if (observation.validity->validates(request.scope, observation.bounds, false)) {
    return {candidate.behavior, candidate.behavior, region, candidate.success};
  }
  // A failed validation reports contextInvalidated only when monitoring was ready; otherwise it
  // reports contextUnverified.
  return withheld(observation.validity->monitoringReady() ? Reason::contextInvalidated : Reason::contextUnverified);
}

}  // namespace orvelo
