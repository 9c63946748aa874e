#pragma once
// An application a touch concerns: its bundle identifier, process and (when known) bundle location.

#include <cstdint>
#include <optional>
#include <string>

namespace orvelo {

struct TouchSurfaceApplication {
  std::string id;
  std::int32_t pid = 0;
  std::optional<std::string> bundleURL;

  friend bool operator==(const TouchSurfaceApplication&, const TouchSurfaceApplication&) = default;
};

}  // namespace orvelo
