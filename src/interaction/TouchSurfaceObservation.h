#pragma once
// What the surface probe found under a new contact: the scope it collected for, how the probe
// ended, the region and bounds of the touched element, when collection started, whether the hit
// test reached the deepest element, and the live validity that change monitoring keeps. A plain
// value; copies share the validity and the file object identity.

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "interaction/FileObjectMenuIdentity.h"
#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchInteractionSurfaceProfile.h"
#include "interaction/TouchSurfaceCollectionEvidence.h"
#include "interaction/TouchSurfaceMonitoringEvidence.h"
#include "interaction/TouchSurfaceValidity.h"
#include "interaction/TouchTextCapabilities.h"

namespace orvelo {

struct TouchSurfaceObservation {
  enum class Status {
    ready,             // the probe classified the surface
    unknown,           // nothing usable was found
    permissionDenied,  // no accessibility permission
    timedOut,          // the probe ran out of time
    ambiguous,         // the probe could not tell which surface it was
  };

  TouchInteractionScope scope;
  Status status = Status::unknown;
  TouchInteractionRegion region = TouchInteractionRegion::unknown;
  Rect bounds;             // the touched element's bounds, global points, y down
  double observedAt = 0;   // system uptime, seconds, when collection started
  bool childHitTestComplete = false;
  // Present for the regions that may act directly (scrollable content, file browser).
  std::shared_ptr<TouchSurfaceValidity> validity;
  std::optional<TouchTextCapabilities> textCapabilities;  // when the element's text interfaces were read
  TouchSurfaceMonitoringEvidence monitoring;              // how change monitoring was installed
  std::optional<TouchSurfaceCollectionEvidence> collection;  // how far collection got
  std::optional<Point> selectionMenuAnchor;  // where a text-selection menu would be anchored
  bool selectionMenuMonitored = false;       // selection changes of the element are watched
  std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity;
  std::optional<TouchInteractionSurfaceProfile> surfaceProfile;
};

template <>
struct EnumText<TouchSurfaceObservation::Status> {
  using S = TouchSurfaceObservation::Status;
  static constexpr std::array<std::pair<S, std::string_view>, 5> entries{{
      {S::ready, "ready"},
      {S::unknown, "unknown"},
      {S::permissionDenied, "permissionDenied"},
      {S::timedOut, "timedOut"},
      {S::ambiguous, "ambiguous"},
  }};
};

}  // namespace orvelo
