#pragma once
// A set of contact ids (0...255), as a fixed bit set: no allocation, exact equality.

#include <bitset>
#include <cstdint>

#include "gestures/GestureFrame.h"

namespace orvelo {

using ContactIDSet = std::bitset<256>;

inline ContactIDSet contactIDs(const GestureFrame& frame) {
  ContactIDSet ids;
  for (const auto& entry : frame) ids.set(entry.first);
  return ids;
}

}  // namespace orvelo
