#pragma once
// A touch on a surface the built-in approvals cover, as the policy is asked about it: a document
// body in the document viewer, or an icon in the file browser, on a 1000 x 800 display, with a
// fresh observation whose validity has its monitoring in place. Every check passes, so a test
// changes one thing and sees which check catches it.

#include <memory>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "interaction/TouchSurfaceValidity.h"
#include "routing/PointerTargetToken.h"

namespace orvelo::testing {

struct ApprovedTouch {
  std::string applicationID = "com.apple.Preview";
  std::string applicationVersion = "11.0+1147";
  TouchInteractionRegion region = TouchInteractionRegion::scrollableContent;
  TouchInteractionSurfaceProfile profile = TouchInteractionSurfaceProfile::previewPDFBody;
  Rect display{0, 0, 1000, 800};
  Rect surface{100, 100, 400, 300};
  Point contact{200, 200};
  double observedAt = 100;
  double uptime = 100.25;

  static ApprovedTouch fileIcon() {
    ApprovedTouch touch;
    touch.applicationID = "com.apple.finder";
    touch.applicationVersion = "27.0+1865";
    touch.region = TouchInteractionRegion::fileBrowserObject;
    touch.profile = TouchInteractionSurfaceProfile::finderIconView;
    return touch;
  }

  TouchInteractionScope scope() const {
    TouchInteractionScope scope;
    scope.applicationID = applicationID;
    scope.applicationVersion = applicationVersion;
    scope.applicationPID = 412;
    scope.windowID = 77;
    scope.windowRevision = 3;
    scope.displayTarget = PointerTargetToken(PointerTargetToken::LegacyIndex{0, 1});
    scope.inputEpoch = *Uuid::parse("0F8C3A52-6A3B-4C36-9B7E-2D1A5C9E4B10");
    scope.systemBuild = "26A428";
    return scope;
  }

  std::shared_ptr<TouchSurfaceValidity> readyValidity() const {
    auto validity = std::make_shared<TouchSurfaceValidity>(scope(), surface);
    validity->completeMonitoring(nullptr);
    return validity;
  }

  // What the surface probe is asked about for a contact at `position` on this touch's display.
  TouchSurfaceProbeSeed probeSeed(Point position) const {
    const auto scope = this->scope();
    TouchSurfaceProbeSeed seed;
    seed.application = {scope.applicationID, scope.applicationPID, std::nullopt};
    seed.displayTarget = scope.displayTarget;
    seed.targetBounds = display;
    seed.inputEpoch = scope.inputEpoch;
    seed.position = position;
    return seed;
  }

  TouchInteractionRequest request() const {
    TouchSurfaceObservation observation;
    observation.scope = scope();
    observation.status = TouchSurfaceObservation::Status::ready;
    observation.region = region;
    observation.bounds = surface;
    observation.observedAt = observedAt;
    observation.childHitTestComplete = true;
    observation.validity = readyValidity();
    observation.surfaceProfile = profile;

    TouchInteractionRequest request;
    request.scope = scope();
    request.targetBounds = display;
    request.contactPosition = contact;
    request.uptime = uptime;
    request.observation = observation;
    request.approval = TouchInteractionApproval{applicationID, applicationVersion, "26A428", region, 1, profile};
    request.outputAuthorized = true;
    return request;
  }
};

}  // namespace orvelo::testing
