#pragma once
// What a touch acts in: the application that owns the surface, its window, the display pointer
// output targets, the touch input epoch and the running system build. Two scopes are equal when
// every field is equal (the native window identity by element identity); a scope that changes
// between two touches means they do not act in the same place.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Uuid.h"
#include "interaction/TouchSurfaceWindow.h"
#include "routing/PointerTargetToken.h"

namespace orvelo {

struct TouchInteractionScope {
  std::string applicationID;       // bundle identifier of the application that owns the surface
  std::string applicationVersion;  // short version and build joined by "+", as "11.0+1147"
  std::int32_t applicationPID = 0;
  std::uint32_t windowID = 0;      // window number, 0 when none
  std::uint64_t windowRevision = 0;  // derived from the window's bounds; compared for equality only
  PointerTargetToken displayTarget = PointerTargetToken::empty();
  Uuid inputEpoch;
  std::string systemBuild;
  std::optional<TouchSurfaceNativeWindowIdentity> nativeWindowIdentity;

  friend bool operator==(const TouchInteractionScope&, const TouchInteractionScope&) = default;
};

}  // namespace orvelo
