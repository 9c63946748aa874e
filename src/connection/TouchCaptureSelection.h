#pragma once
// A capture the user asked for while several released touchscreens could be meant: every
// candidate listens shared, and the first one touched and lifted alone wins the capture.
// Attachments are named by their attachment IDs. Kept by the device layer; main thread only.

#include <set>

#include "foundation/Uuid.h"

namespace orvelo {

struct TouchCaptureSelection {
  std::set<Uuid> candidates;     // every attachment listening for this selection
  std::set<Uuid> newlyObserved;  // candidates whose listening this selection started
  std::set<Uuid> touched;        // candidates on which a touch began during the selection
  bool claimed = false;          // a candidate has won; set just before the selection ends

  friend bool operator==(const TouchCaptureSelection&, const TouchCaptureSelection&) = default;
};

}  // namespace orvelo
