#pragma once
// A published frame's contacts as comparable values (slot, normalized x and y), so a test states
// the frame it expects as one list and a failure prints what came instead.

#include <compare>
#include <ostream>
#include <vector>

#include "decoding/TouchPoint.h"

namespace orvelo::testsupport {

struct FrameContact {
  unsigned slot;
  unsigned x;
  unsigned y;
  friend auto operator<=>(const FrameContact&, const FrameContact&) = default;
  friend std::ostream& operator<<(std::ostream& out, const FrameContact& c) {
    return out << "#" << c.slot << "(" << c.x << "," << c.y << ")";
  }
};
using FrameContacts = std::vector<FrameContact>;

inline FrameContacts contactsOf(const TouchFrame& frame) {
  FrameContacts out;
  for (const auto& point : frame) out.push_back({point.contactID, point.x, point.y});
  return out;
}

}  // namespace orvelo::testsupport
