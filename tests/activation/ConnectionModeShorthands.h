#pragma once

#include "activation/ConnectionMode.h"

namespace orvelo::modes {

// Short names for the modes in tables of cases; one copy for the folder, as its test files
// compile in unity batches.
inline constexpr auto full = ConnectionMode::fullDigitizer;
inline constexpr auto single = ConnectionMode::singlePointMouse;
inline constexpr auto diagnostics = ConnectionMode::diagnostics;

}  // namespace orvelo::modes
