#pragma once
// The system's four announcements the coordinator reacts to: another application coming to the
// front, the machine going to sleep, the machine waking and a change of the screen configuration.
// The object holds the four subscriptions; they end when it goes. A port that is absent (no
// workspace, no display services) announces nothing, and its handlers are never called.
//
// Each handler is the owner's and must hold its owner weakly. Main thread only: the ports announce
// on the main queue, never inside the subscribe call.

#include <functional>

#include "foundation/Published.h"

namespace orvelo {

class DisplayServices;
class Workspace;

class SystemAnnouncements final {
 public:
  struct Handlers {
    std::function<void()> applicationActivated;
    std::function<void()> willSleep;
    std::function<void()> didWake;
    std::function<void()> screenConfigurationChanged;
  };

  SystemAnnouncements(Workspace* workspace, const DisplayServices* displays, Handlers handlers);

 private:
  Subscription applicationActivation_;
  Subscription willSleep_;
  Subscription didWake_;
  Subscription screenChange_;
};

}  // namespace orvelo
