#pragma once
// Builds the magnify backend for a mode: the keyboard backend for keyboard shortcuts, the
// scroll-wheel backend for every other mode. The injector passes its own source state (the HID
// system state when it posts into the system's input, else the private state) and its
// gesture-event poster.

#include <memory>

#include "foundation/MainQueue.h"
#include "output/InteractionEventIdentity.h"
#include "output/MagnifyBackend.h"
#include "ports/DisplayServices.h"
#include "ports/EventOutput.h"
#include "ports/InputPreferences.h"
#include "settings/TouchSettings.h"

namespace orvelo {

struct MagnifyBackendFactory {
  struct Dependencies {
    const TouchSettings& settings;
    std::shared_ptr<EventOutput> output;
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<const InputPreferences> inputPreferences;
    std::shared_ptr<const DisplayServices> displays;
    std::function<double()> clock;
    EventSource::State sourceState = EventSource::State::hidSystem;
    EventPoster postEvent;
  };

  static std::shared_ptr<MagnifySubmissionReporting> make(MagnifyBackendMode mode, const Dependencies& dependencies);
};

}  // namespace orvelo
