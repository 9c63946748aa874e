#pragma once
// The interaction policy's answer for one new contact: how a single finger acts (`effective`),
// what the policy would have applied had every check passed (`recommended`), the region it was
// about and why. Gesture recognition applies `effective` to the contact sequence.

#include <array>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"
#include "interaction/TouchInteractionRegion.h"

namespace orvelo {

struct TouchInteractionDecision {
  // How a single-finger touch acts.
  enum class Behavior {
    classic,           // drives the pointer like a mouse
    directNavigation,  // scrolls the content under the finger
    directObject,      // clicks, opens and drags the file object under the finger
    suppressed,        // does nothing: event output is not authorised
  };

  // Why; the first twenty are the policy's own exits, the last two the coordinator's.
  enum class Reason {
    outputUnavailable,
    classicRequested,
    invalidContext,
    noSurfaceEvidence,
    permissionDenied,
    probeTimedOut,
    ambiguousSurface,
    scopeChanged,
    staleSurface,
    contactOutsideSurface,
    incompleteHitTest,
    preserveControlBehavior,
    textSupportRequired,
    scrollingDisabled,
    approvalRequired,
    approvalMismatch,
    verifiedScrollableContent,
    contextInvalidated,
    contextUnverified,
    verifiedFileBrowser,
    continuingClassicTap,
    inputMonitoringUnavailable,
  };

  Behavior recommended = Behavior::classic;
  Behavior effective = Behavior::classic;
  TouchInteractionRegion region = TouchInteractionRegion::unknown;
  Reason reason = Reason::noSurfaceEvidence;

  // Classic everywhere, region unknown, for want of surface evidence: what a touch gets when no
  // decision arrived in time.
  static constexpr TouchInteractionDecision classicWithoutEvidence() {
    return {Behavior::classic, Behavior::classic, TouchInteractionRegion::unknown, Reason::noSurfaceEvidence};
  }

  friend bool operator==(const TouchInteractionDecision&, const TouchInteractionDecision&) = default;
};

// True for the two direct behaviours, false for classic and suppressed.
constexpr bool usesDirectTouch(TouchInteractionDecision::Behavior behavior) {
  switch (behavior) {
    case TouchInteractionDecision::Behavior::directNavigation:
    case TouchInteractionDecision::Behavior::directObject:
      return true;
    case TouchInteractionDecision::Behavior::classic:
    case TouchInteractionDecision::Behavior::suppressed:
      return false;
  }
  return false;
}

// {"recommended", "effective", "region", "reason"}, each as its text.
void to_json(nlohmann::json& json, const TouchInteractionDecision& decision);

template <>
struct EnumText<TouchInteractionDecision::Behavior> {
  using B = TouchInteractionDecision::Behavior;
  static constexpr std::array<std::pair<B, std::string_view>, 4> entries{{
      {B::classic, "classic"},
      {B::directNavigation, "directNavigation"},
      {B::directObject, "directObject"},
      {B::suppressed, "suppressed"},
  }};
};

template <>
struct EnumText<TouchInteractionDecision::Reason> {
  using R = TouchInteractionDecision::Reason;
  static constexpr std::array<std::pair<R, std::string_view>, 22> entries{{
      {R::outputUnavailable, "outputUnavailable"},
      {R::classicRequested, "classicRequested"},
      {R::invalidContext, "invalidContext"},
      {R::noSurfaceEvidence, "noSurfaceEvidence"},
      {R::permissionDenied, "permissionDenied"},
      {R::probeTimedOut, "probeTimedOut"},
      {R::ambiguousSurface, "ambiguousSurface"},
      {R::scopeChanged, "scopeChanged"},
      {R::staleSurface, "staleSurface"},
      {R::contactOutsideSurface, "contactOutsideSurface"},
      {R::incompleteHitTest, "incompleteHitTest"},
      {R::preserveControlBehavior, "preserveControlBehavior"},
      {R::textSupportRequired, "textSupportRequired"},
      {R::scrollingDisabled, "scrollingDisabled"},
      {R::approvalRequired, "approvalRequired"},
      {R::approvalMismatch, "approvalMismatch"},
      {R::verifiedScrollableContent, "verifiedScrollableContent"},
      {R::contextInvalidated, "contextInvalidated"},
      {R::contextUnverified, "contextUnverified"},
      {R::verifiedFileBrowser, "verifiedFileBrowser"},
      {R::continuingClassicTap, "continuingClassicTap"},
      {R::inputMonitoringUnavailable, "inputMonitoringUnavailable"},
  }};
};

}  // namespace orvelo
