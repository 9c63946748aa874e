#pragma once
// When a device profile says the element-value assembler should close a frame. The profile
// format names it (as a profile quirk); the assembler's configuration is derived from it by
// HIDReportParser::resolveConfig, so the type lives with the decoders.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class ProfileFlushPolicy {
  tipSwitchEdge,      // a finger's tip going down closes the frame at once
  scanTimeChange,     // every Scan Time value closes the frame
  contactCountWrite,  // every Contact Count value closes the frame
  watchdog,           // a timer closes the frame after the profile's interval
};

template <>
struct EnumText<ProfileFlushPolicy> {
  static constexpr std::array<std::pair<ProfileFlushPolicy, std::string_view>, 4> entries{{
      {ProfileFlushPolicy::tipSwitchEdge, "tipSwitchEdge"},
      {ProfileFlushPolicy::scanTimeChange, "scanTimeChange"},
      {ProfileFlushPolicy::contactCountWrite, "contactCountWrite"},
      {ProfileFlushPolicy::watchdog, "watchdog"},
  }};
};

}  // namespace orvelo
