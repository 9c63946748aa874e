#pragma once
// The accessibility port of an X11 session: the window list comes from X11WindowList, and since
// no element tree is read on Linux yet every other call fails as the null port's do (so every
// touch stays classic). Without an X display the window list is unavailable too.
//
// Thread-safe, as the window list is.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux/X11WindowList.h"
#include "ports/Accessibility.h"

namespace orvelo {

class WindowListAccessibility final : public NullAccessibility {
 public:
  // `windows`: none when there is no X display.
  explicit WindowListAccessibility(std::shared_ptr<const X11WindowList> windows) : windows_(std::move(windows)) {}

  std::optional<std::vector<Window>> onScreenWindows() override {
    if (!windows_) return std::nullopt;
    return windows_->onScreenWindows();
  }

 private:
  std::shared_ptr<const X11WindowList> windows_;
};

}  // namespace orvelo
