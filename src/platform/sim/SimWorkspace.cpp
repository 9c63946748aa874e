#include "platform/sim/SimWorkspace.h"

#include <utility>

namespace orvelo {

SimWorkspace::SimWorkspace(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

void SimWorkspace::activate(Application application) {
  frontmost_ = std::move(application);
  announce(activation_);
}

void SimWorkspace::announceWillSleep() { announce(willSleep_); }

void SimWorkspace::announceDidWake() { announce(didWake_); }

void SimWorkspace::announce(const Signal<>& signal) {
  // A copy of the signal shares its subscriber list, so handlers unsubscribed before the queue
  // runs the task are skipped, and the task stays safe if the workspace is gone by then.
  queue_->post([signal] { signal.emit(); });
}

Subscription SimWorkspace::subscribeApplicationActivation(Handler handler) {
  return activation_.subscribe(std::move(handler));
}

Subscription SimWorkspace::subscribeWillSleep(Handler handler) { return willSleep_.subscribe(std::move(handler)); }

Subscription SimWorkspace::subscribeDidWake(Handler handler) { return didWake_.subscribe(std::move(handler)); }

bool SimWorkspace::openApplication(const std::string& path) {
  openedApplications_.push_back(path);
  return openResult_;
}

bool SimWorkspace::launch(const std::string& program, const std::vector<std::string>& arguments) {
  launches_.push_back({program, arguments});
  return launchResult_;
}

bool SimWorkspace::openURL(const Url& url) {
  openedURLs_.push_back(url);
  return openURLResult_;
}

}  // namespace orvelo
