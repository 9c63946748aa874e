#pragma once
// A window's presence as the view it hosts sees it: reading tells whether the window is on
// screen (false once it is gone); writing false closes it, writing true does nothing. The
// presenter that opens the window makes it and holds the window weakly in it, so a view keeps
// no window alive.
//
// Main thread only.

#include <functional>

namespace orvelo {

struct WindowPresence {
  std::function<bool()> read;
  std::function<void()> close;

  bool get() const { return read && read(); }
  void set(bool presented) const {
    if (!presented && close) close();
  }
};

}  // namespace orvelo
