#pragma once
// An application a touch concerns: its bundle identifier, process and (when known) bundle location.

#include <cstdint>
#include <optional>
#include <string>

#include "ports/Workspace.h"

namespace orvelo {

struct TouchSurfaceApplication {
  std::string id;
  std::int32_t pid = 0;
  std::optional<std::string> bundleURL;

  // The workspace's front application; none when there is none, or it has no bundle identifier
  // or no known process. Any thread.
  static std::optional<TouchSurfaceApplication> frontmost(const Workspace& workspace);

  friend bool operator==(const TouchSurfaceApplication&, const TouchSurfaceApplication&) = default;
};

}  // namespace orvelo
