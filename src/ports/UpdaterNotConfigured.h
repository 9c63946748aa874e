#pragma once
// The start error code of an updater that has no update source: the normal state of a build
// without one, not a fault, whose description names nothing private.

#include <cstdint>

namespace orvelo {

inline constexpr std::int64_t kUpdaterNotConfiguredCode = 1;

}  // namespace orvelo
