/*
 * Walks TouchInteractionPolicy::decide through a table in which each case copies an approved
 * request, changes one thing, and expects one exact decision. The expected decisions show the
 * order of checks: output authorisation first, then a forced classic mode, then the request
 * context, the observation's scope, status, age, bounds and hit test, then the region, then
 * approval, and last validity. A decision carries four values: the recommended behaviour, the
 * effective behaviour, the region and the reason. Once approval or validity fails, the candidate
 * is still recommended while classic is applied. A second test checks that a decision encodes to
 * JSON as four strings.
 */
#include "interaction/TouchInteractionPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/FileObjectFixtures.h"
#include "support/InteractionRequestFixtures.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using testing::ApprovedTouch;
using B = TouchInteractionDecision::Behavior;
using R = TouchInteractionDecision::Reason;
using G = TouchInteractionRegion;
using Status = TouchSurfaceObservation::Status;

using orvelo::nonfinite::kNaN;

// Dereferences the request's observation; only for cases that have not reset it.
TouchSurfaceObservation& seen(TouchInteractionRequest& request) { return *request.observation; }

// scrollingEnabled is passed as the second argument of decide; only the "scrolling switched off"
// case sets it to false.
struct Case {
  std::string name;
  ApprovedTouch touch;
  std::function<void(TouchInteractionRequest&)> change;
  TouchInteractionDecision expected;
  bool scrollingEnabled = true;
};

// The cases imply a display of 0..1000 by 0..800, a surface of 100..500 by 100..400 and an
// observation at uptime 100, so uptime 101 gives an age of exactly one second. All edges are
// exclusive on the right and bottom.
TEST(TouchInteractionPolicy, FirstFailingCheckDecides) {
  const ApprovedTouch preview;
  const ApprovedTouch icon = ApprovedTouch::fileIcon();
  const auto nothing = [](TouchInteractionRequest&) {};
  // Both behaviours are classic; the region stays unknown for the checks made before the region is
  // read.
  const auto classic = [](R reason, G region = G::unknown) { return TouchInteractionDecision{B::classic, B::classic, region, reason}; };
  // The candidate is recommended while the effective behaviour stays classic.
  const auto withheld = [](B candidate, G region, R reason) { return TouchInteractionDecision{candidate, B::classic, region, reason}; };
  // The decision for the preview request left unchanged.
  const TouchInteractionDecision navigates{B::directNavigation, B::directNavigation, G::scrollableContent, R::verifiedScrollableContent};

  const Case cases[] = {
      {"approved document body", preview, nothing, navigates},
      {"approved file icon", icon, nothing, {B::directObject, B::directObject, G::fileBrowserObject, R::verifiedFileBrowser}},

      // Output authorisation comes before everything, the caller's classic wish next.
      {"output refused, classic forced", preview,
       [](auto& r) { r.outputAuthorized = false; r.forceClassic = true; },
       {B::classic, B::suppressed, G::unknown, R::outputUnavailable}},
      {"classic forced", preview, [](auto& r) { r.forceClassic = true; }, classic(R::classicRequested)},

      // Context: checked before the observation is looked at, so a perfect one does not help.
      {"no display target", preview,
       [](auto& r) { r.scope.displayTarget = PointerTargetToken::empty(); seen(r).scope = r.scope; },
       classic(R::invalidContext)},
      {"no window number nor element", preview,
       [](auto& r) { r.scope.windowID = 0; seen(r).scope = r.scope; }, classic(R::invalidContext)},
      {"window known by its element only", preview,
       [](auto& r) {
         // A window number of 0 is accepted when a native window element is given instead.
         r.scope.windowID = 0;
         r.scope.nativeWindowIdentity = TouchSurfaceNativeWindowIdentity{testing::keyedElement("w")};
         seen(r).scope = r.scope;
         // The validity is rebuilt on the changed scope, because a validity built for a different
         // scope yields contextInvalidated.
         auto validity = std::make_shared<TouchSurfaceValidity>(r.scope, seen(r).bounds);
         // Completing monitoring makes the validity ready; without it the decision is
         // contextUnverified, as the "monitoring not ready" case shows.
         validity->completeMonitoring(nullptr);
         seen(r).validity = validity;
       },
       navigates},
      {"empty system build", preview,
       [](auto& r) { r.scope.systemBuild.clear(); seen(r).scope = r.scope; }, classic(R::invalidContext)},
      {"no process", preview, [](auto& r) { r.scope.applicationPID = 0; }, classic(R::invalidContext)},
      {"empty display bounds", preview, [](auto& r) { r.targetBounds.size.width = 0; }, classic(R::invalidContext)},
      {"contact not a number", preview, [](auto& r) { r.contactPosition.x = kNaN; }, classic(R::invalidContext)},
      {"contact on the display's right edge", preview, [](auto& r) { r.contactPosition.x = 1000; }, classic(R::invalidContext)},
      {"contact on the display's bottom edge", preview, [](auto& r) { r.contactPosition.y = 800; }, classic(R::invalidContext)},
      // On the left or top edge the contact is on the display, and only then outside the surface.
      {"contact on the display's top-left corner", preview, [](auto& r) { r.contactPosition = {0, 0}; },
       classic(R::contactOutsideSurface)},
      {"uptime not a number", preview, [](auto& r) { r.uptime = kNaN; }, classic(R::invalidContext)},

      {"no observation", preview, [](auto& r) { r.observation.reset(); }, classic(R::noSurfaceEvidence)},
      {"observed in another window state", preview, [](auto& r) { seen(r).scope.windowRevision = 4; },
       classic(R::scopeChanged)},
      {"status unknown", preview, [](auto& r) { seen(r).status = Status::unknown; }, classic(R::noSurfaceEvidence)},
      {"status permission denied", preview, [](auto& r) { seen(r).status = Status::permissionDenied; },
       classic(R::permissionDenied)},
      {"status timed out", preview, [](auto& r) { seen(r).status = Status::timedOut; }, classic(R::probeTimedOut)},
      {"status ambiguous", preview, [](auto& r) { seen(r).status = Status::ambiguous; }, classic(R::ambiguousSurface)},

      // Age: exactly one second still counts.
      {"age exactly 1 s", preview, [](auto& r) { r.uptime = 101; }, navigates},
      {"age one step over 1 s", preview,
       [](auto& r) { r.uptime = std::nextafter(101.0, 200.0); }, classic(R::staleSurface)},
      {"observed after the request", preview, [](auto& r) { r.uptime = 99.5; }, classic(R::staleSurface)},
      {"observation time not a number", preview, [](auto& r) { seen(r).observedAt = kNaN; }, classic(R::staleSurface)},

      {"surface bounds null", preview, [](auto& r) { seen(r).bounds = Rect::null(); }, classic(R::contactOutsideSurface)},
      {"surface reaches past the display", preview, [](auto& r) { seen(r).bounds = Rect(100, 100, 901, 300); },
       classic(R::contactOutsideSurface)},
      {"contact on the surface's top-left corner", preview, [](auto& r) { r.contactPosition = {100, 100}; }, navigates},
      {"contact on the surface's right edge", preview, [](auto& r) { r.contactPosition.x = 500; },
       classic(R::contactOutsideSurface)},
      {"contact on the surface's bottom edge", preview, [](auto& r) { r.contactPosition.y = 400; },
       classic(R::contactOutsideSurface)},
      {"hit test stopped early", preview, [](auto& r) { seen(r).childHitTestComplete = false; },
       classic(R::incompleteHitTest)},

      // Regions; from here the observed region is kept.
      {"region unknown", preview, [](auto& r) { seen(r).region = G::unknown; }, classic(R::noSurfaceEvidence)},
      {"editable text", preview, [](auto& r) { seen(r).region = G::editableText; },
       classic(R::textSupportRequired, G::editableText)},
      {"a control", preview, [](auto& r) { seen(r).region = G::slider; },
       classic(R::preserveControlBehavior, G::slider)},
      {"file icon in another application", preview, [](auto& r) { seen(r).region = G::fileBrowserObject; },
       classic(R::preserveControlBehavior, G::fileBrowserObject)},
      {"file icon, identifier in other letter case", icon,
       [](auto& r) { r.scope.applicationID = "com.apple.Finder"; seen(r).scope = r.scope; },
       classic(R::preserveControlBehavior, G::fileBrowserObject)},
      {"scrolling switched off", preview, nothing, classic(R::scrollingDisabled, G::scrollableContent), false},

      // Approval: the candidate is recommended, classic applied.
      {"no approval", preview, [](auto& r) { r.approval.reset(); },
       withheld(B::directNavigation, G::scrollableContent, R::approvalRequired)},
      {"file browser background has no approval", icon,
       [](auto& r) { seen(r).region = G::fileBrowserBackground; r.approval.reset(); },
       withheld(B::directObject, G::fileBrowserBackground, R::approvalRequired)},
      {"approval for a version one character off", preview, [](auto& r) { r.approval->applicationVersion = "11.0+1148"; },
       withheld(B::directNavigation, G::scrollableContent, R::approvalMismatch)},
      {"approval of another revision", icon, [](auto& r) { r.approval->policyRevision = 2; },
       withheld(B::directObject, G::fileBrowserObject, R::approvalMismatch)},
      {"approval for another region", icon, [](auto& r) { r.approval->region = G::fileBrowserBackground; },
       withheld(B::directObject, G::fileBrowserObject, R::approvalMismatch)},
      {"approval names a profile, none observed", icon, [](auto& r) { seen(r).surfaceProfile.reset(); },
       withheld(B::directObject, G::fileBrowserObject, R::approvalMismatch)},
      {"approval names another profile", icon,
       [](auto& r) { seen(r).surfaceProfile = TouchInteractionSurfaceProfile::finderListView; },
       withheld(B::directObject, G::fileBrowserObject, R::approvalMismatch)},
      {"approval without profile, none observed", icon,
       [](auto& r) { seen(r).surfaceProfile.reset(); r.approval->surfaceProfile.reset(); },
       {B::directObject, B::directObject, G::fileBrowserObject, R::verifiedFileBrowser}},

      // Validity.
      {"no validity", preview, [](auto& r) { seen(r).validity.reset(); },
       withheld(B::directNavigation, G::scrollableContent, R::contextUnverified)},
      {"monitoring not ready", preview,
       [](auto& r) { seen(r).validity = std::make_shared<TouchSurfaceValidity>(r.scope, seen(r).bounds); },
       withheld(B::directNavigation, G::scrollableContent, R::contextUnverified)},
      {"validity bounds one step off", preview,
       [](auto& r) {
         Rect bounds = seen(r).bounds;
         // Moves the height toward zero by a single representable step, so bounds that differ by
         // the smallest amount already invalidate the context.
         bounds.size.height = std::nextafter(bounds.size.height, 0.0);
         seen(r).validity = std::make_shared<TouchSurfaceValidity>(r.scope, bounds);
         seen(r).validity->completeMonitoring(nullptr);
       },
       withheld(B::directNavigation, G::scrollableContent, R::contextInvalidated)},
      {"validity of another window state", preview,
       [](auto& r) {
         auto scope = r.scope;
         // The revision differs from the request's scope while everything else is equal.
         scope.windowRevision = 9;
         seen(r).validity = std::make_shared<TouchSurfaceValidity>(scope, seen(r).bounds);
         seen(r).validity->completeMonitoring(nullptr);
       },
       withheld(B::directNavigation, G::scrollableContent, R::contextInvalidated)},
      {"surface changed", preview, [](auto& r) { seen(r).validity->invalidate(TouchSurfaceValidity::Change::surface); },
       withheld(B::directNavigation, G::scrollableContent, R::contextInvalidated)},
  };

  // Each case builds a new request from its touch, so no change leaks into the next case.
  for (const auto& c : cases) {
    auto request = c.touch.request();
    c.change(request);
    EXPECT_EQ(TouchInteractionPolicy::decide(request, c.scrollingEnabled), c.expected) << c.name;
  }
}

// Enum values are written as their names under the keys recommended, effective, region and reason.
TEST(TouchInteractionPolicy, DecisionEncodesItsFourTexts) {
  const TouchInteractionDecision decision{B::directObject, B::classic, G::fileBrowserBackground, R::approvalRequired};
  EXPECT_EQ(nlohmann::json(decision), nlohmann::json::parse(R"({"recommended": "directObject", "effective": "classic",
      "region": "fileBrowserBackground", "reason": "approvalRequired"})"));
}

}  // namespace
}  // namespace orvelo
