#pragma once

#include <limits>

namespace orvelo::nonfinite {

// Test programs compile in unity batches: files take these by `using` instead of each defining
// its own file-local copy, which would clash with its neighbour's in a batch.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace orvelo::nonfinite
