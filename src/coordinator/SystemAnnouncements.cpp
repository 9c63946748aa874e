/*
 * Connects the owner's four handlers to the system's announcements. The workspace port carries
 * application activation, sleep and wake, and the display port carries screen changes. Each
 * subscription lasts as long as this object does.
 */
#include "coordinator/SystemAnnouncements.h"

#include <utility>

#include "ports/DisplayServices.h"
#include "ports/Workspace.h"

namespace orvelo {

SystemAnnouncements::SystemAnnouncements(Workspace* workspace, const DisplayServices* displays, Handlers handlers) {
  if (workspace) {
    applicationActivation_ = workspace->subscribeApplicationActivation(std::move(handlers.applicationActivated));
    willSleep_ = workspace->subscribeWillSleep(std::move(handlers.willSleep));
    didWake_ = workspace->subscribeDidWake(std::move(handlers.didWake));
  }
  if (displays) screenChange_ = displays->subscribeScreenChanges(std::move(handlers.screenConfigurationChanged));
}

}  // namespace orvelo
