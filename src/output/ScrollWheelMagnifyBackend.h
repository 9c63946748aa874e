#pragma once
// A pinch as scroll-wheel events: one line per whole step, plain or with Command held for the
// moment of the event (a browser map that zooms on Command-wheel), or, for a Leaflet map in a
// browser page, one pixel-sized wheel event per batch of zoom levels. A page element receiver is
// asked before each submission and refused for the rest of the gesture once it has changed.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "output/ChromePageZoomTarget.h"
#include "output/InteractionEventIdentity.h"
#include "output/MagnifyBackend.h"
#include "ports/DisplayServices.h"
#include "ports/EventOutput.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class ScrollWheelMagnifyBackend final : public MagnifySubmissionReporting {
 public:
  static constexpr std::uint16_t kKeyLeftCommand = 55;

  struct Dependencies {
    const TouchSettings& settings;
    std::shared_ptr<EventOutput> output;
    // The screens whose backing scale sizes Leaflet wheel events.
    std::shared_ptr<const DisplayServices> displays;
    EventSource::State sourceState = EventSource::State::hidSystem;
    // Every event leaves through it, stamped with the process marker first.
    EventPoster postEvent;
  };

  explicit ScrollWheelMagnifyBackend(Dependencies dependencies);

  void magnifyBegan(Point at) override;
  void magnifyChanged(Point at, double magnification) override;
  void magnifyEnded(Point at) override;
  void cancel() override;
  bool didSubmitChange() const override { return didSubmitChange_; }

  // Leaflet levels as one pixel wheel event sized for the screen under `at`; false when nothing
  // was posted (no screen there, no usable pixel amount, no event).
  bool postLeafletLevels(std::int64_t levels, Point at);
  // One wheel event; in Command mode (unless Command is already held) with Command added and
  // released again by a flags-changed event right after it.
  bool postWheel(std::int32_t dy, Point at, ScrollUnit units);

  // Set by the injector after magnifyBegan when the pinch goes to a page element.
  ChromePageZoomTarget::StatusFunction chromeElementStatus{};
  ChromePageZoomTarget::WheelMode chromeWheelMode = ChromePageZoomTarget::WheelMode::ordinary;

  Point lastPosition() const { return lastPos_; }

 private:
  bool wheelReceiverReady();

  const TouchSettings& settings_;
  std::shared_ptr<EventOutput> output_;
  std::shared_ptr<const DisplayServices> displays_;
  std::optional<EventSource> src_;
  MagnifyAccumulator accumulator_;
  LeafletMagnification leafletMagnification_;
  Point lastPos_{};
  EventPoster postEvent_;
  bool didSubmitChange_ = false;
};

}  // namespace orvelo
