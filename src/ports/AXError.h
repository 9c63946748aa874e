#pragma once
// The result codes of accessibility calls, with the platform's own numbers (they reach logs and
// diagnostics as numbers, so they keep them). A port may hand out a code not named here; callers
// treat any unnamed code as a plain failure.

#include <cstdint>

namespace orvelo {

enum class AXError : std::int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notificationUnsupported = -25207,
  notImplemented = -25208,
  notificationAlreadyRegistered = -25209,
  notificationNotRegistered = -25210,
  apiDisabled = -25211,
  noValue = -25212,
  parameterizedAttributeUnsupported = -25213,
};

constexpr std::int32_t code(AXError error) { return static_cast<std::int32_t>(error); }

}  // namespace orvelo
