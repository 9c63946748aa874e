/*
 * Sends pinches as wheel events. magnifyBegan and magnifyEnded reset the gesture through cancel().
 * magnifyChanged feeds each magnification either to the Leaflet level counter or to the step
 * accumulator, and posts through postLeafletLevels or postWheel. Both consumers are given
 * wheelReceiverReady, which asks the page element status function the injector sets.
 * didSubmitChange_ records whether the latest change posted anything.
 */
#include "output/ScrollWheelMagnifyBackend.h"

#include "routing/DisplayTopology.h"

namespace orvelo {

using ReceiverStatus = ChromePageZoomTarget::ReceiverStatus;
using WheelMode = ChromePageZoomTarget::WheelMode;

ScrollWheelMagnifyBackend::ScrollWheelMagnifyBackend(Dependencies dependencies)
    : settings_(dependencies.settings),
      output_(std::move(dependencies.output)),
      displays_(std::move(dependencies.displays)),
      src_(EventSource{dependencies.sourceState}),
      postEvent_(InteractionEventIdentity::poster(std::move(dependencies.postEvent))) {
  InteractionEventIdentity::tag(*src_);
}

void ScrollWheelMagnifyBackend::magnifyBegan(Point at) {
  // Starting with cancel() drops the receiver status, wheel mode and leftovers of an earlier
  // gesture, so the injector must set them again after this call.
  cancel();
  lastPos_ = at;
}

void ScrollWheelMagnifyBackend::magnifyEnded(Point) { cancel(); }

void ScrollWheelMagnifyBackend::cancel() {
  // Clearing the status function also ends a lasting refusal left by a changed receiver.
  chromeElementStatus = nullptr;
  chromeWheelMode = WheelMode::ordinary;
  leafletMagnification_.pendingLevels = 0;
  accumulator_.remaining = 0;
  didSubmitChange_ = false;
}

bool ScrollWheelMagnifyBackend::wheelReceiverReady() {
  // A Leaflet map is served only while its element is confirmed.
  if (!chromeElementStatus) return chromeWheelMode != WheelMode::leaflet;
  switch (chromeElementStatus()) {
    case ReceiverStatus::current:
      return true;
    case ReceiverStatus::recheck:
      return false;
    case ReceiverStatus::changed:
      // Refused for the rest of the gesture.
      chromeElementStatus = [] { return ReceiverStatus::changed; };
      return false;
  }
  // Reached only for a value outside the named cases.
  return false;
}

void ScrollWheelMagnifyBackend::magnifyChanged(Point at, double x) {
  // Cleared first, so a change that posts nothing reports false.
  didSubmitChange_ = false;
  lastPos_ = at;
  const auto ready = [this] { return wheelReceiverReady(); };
  if (chromeWheelMode == WheelMode::leaflet) {
    const std::int64_t levels = leafletMagnification_.consume(x, ready);
    if (levels != 0) didSubmitChange_ = postLeafletLevels(levels, at);
    return;
  }
  // Worked: 3 steps post three one-line wheel events of +1; -2 steps post two of -1.
  const auto steps = accumulator_.consume(x, settings_.magnifyStep(), true, ready);
  if (!steps || *steps == 0) return;
  const std::int64_t n = *steps;
  bool posted = false;
  for (std::int64_t i = 0; i < (n < 0 ? -n : n); ++i) {
    // posted comes after the ||, so every step is still attempted after an earlier one succeeded.
    posted = postWheel(n > 0 ? 1 : -1, at, ScrollUnit::line) || posted;
  }
  didSubmitChange_ = posted;
}

bool ScrollWheelMagnifyBackend::postLeafletLevels(std::int64_t levels, Point at) {
  if (!displays_) return false;
  const auto screens = displays_->screens();
  if (screens.empty()) return false;
  // Screen frames are desktop coordinates; the point is an event point.
  const double primaryHeight = screens.front().frame.height();
  for (const auto& screen : screens) {
    if (!screen.displayID) continue;
    // The first screen with a display ID whose converted frame contains the point decides, and its
    // backing scale sizes the pixels. If no screen fits, nothing is posted.
    if (!DisplayTopology::appKitToCGEvent(screen.frame, primaryHeight).contains(at)) continue;
    const auto pixels = LeafletMagnification::wheelPixels(levels, displays_->backingScaleFactor(*screen.displayID));
    if (!pixels) return false;
    return postWheel(*pixels, at, ScrollUnit::pixel);
  }
  return false;
}

bool ScrollWheelMagnifyBackend::postWheel(std::int32_t dy, Point at, ScrollUnit units) {
  auto wheel = output_->createScrollWheelEvent(src_, units, 1, dy);
  if (!wheel) return false;
  wheel->location = at;
  // Outside Command mode, or when Command is already in the wheel's flags, the wheel event goes
  // out alone.
  if (chromeWheelMode != WheelMode::command || (wheel->flags & EventFlag::command) != 0) {
    postEvent_(*wheel);
    return true;
  }
  auto release = output_->createEvent(src_, SynthEvent::Type::flagsChanged);
  if (!release) return false;
  release->type = SynthEvent::Type::flagsChanged;
  release->keyCode = kKeyLeftCommand;
  // The flags-changed event for the left Command key carries the wheel's flags from before Command
  // was added, so after the Command wheel it reports Command up.
  release->flags = wheel->flags;
  wheel->flags |= EventFlag::command;
  postEvent_(*wheel);
  postEvent_(*release);
  return true;
}

}  // namespace orvelo
