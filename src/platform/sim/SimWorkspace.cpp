/*
 * Scripted desktop state: the front application, the running applications and the bundles sit
 * behind one mutex, while the files, the scripted results and the records are unguarded.
 * Activation, sleep and wake go through announce, which posts the emission to the main queue.
 * Their handlers therefore run only when the test runs that queue, never inside activate or the
 * announce calls themselves.
 */
#include "platform/sim/SimWorkspace.h"

#include <utility>

namespace orvelo {

SimWorkspace::SimWorkspace(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

void SimWorkspace::setFrontmostApplication(std::optional<Application> application) {
  std::lock_guard lock(mutex_);
  frontmost_ = std::move(application);
}

std::optional<Workspace::Application> SimWorkspace::frontmostApplication() const {
  std::lock_guard lock(mutex_);
  return frontmost_;
}

void SimWorkspace::activate(Application application) {
  // The front application changes at once, but handlers hear of it only when the queue runs. A
  // read in between already sees the new application.
  setFrontmostApplication(std::move(application));
  announce(activation_);
}

void SimWorkspace::setRunningApplications(std::vector<Application> applications) {
  std::lock_guard lock(mutex_);
  running_ = std::move(applications);
}

void SimWorkspace::setBundle(const std::string& bundleURL,
                             std::optional<std::map<std::string, std::string>> information) {
  std::lock_guard lock(mutex_);
  // None removes the bundle. An empty map keeps it with no values, so bundleInfoStrings then
  // answers a slot of none per key instead of none as a whole.
  if (information) {
    bundles_[bundleURL] = std::move(*information);
  } else {
    bundles_.erase(bundleURL);
  }
}

std::vector<Workspace::Application> SimWorkspace::runningApplications(std::string_view bundleIdentifier) const {
  std::lock_guard lock(mutex_);
  std::vector<Application> found;
  for (const auto& application : running_) {
    // Exact comparison, keeping the order given to setRunningApplications; when nothing matches
    // the result is empty.
    if (application.bundleIdentifier == bundleIdentifier) found.push_back(application);
  }
  return found;
}

std::optional<std::vector<std::optional<std::string>>> SimWorkspace::bundleInfoStrings(
    const std::string& bundleURL, std::span<const std::string_view> keys) const {
  std::lock_guard lock(mutex_);
  const auto bundle = bundles_.find(bundleURL);
  // An unknown bundle answers none as a whole, while a key missing from a known bundle gives a
  // none slot. Keys {"A", "B"} with only A set give {A's value, none}.
  if (bundle == bundles_.end()) return std::nullopt;
  std::vector<std::optional<std::string>> values;
  values.reserve(keys.size());
  for (const auto key : keys) {
    // The inner map uses the default ordering, so the key must be turned into a std::string to
    // search it.
    const auto found = bundle->second.find(std::string(key));
    values.push_back(found == bundle->second.end() ? std::nullopt : std::optional<std::string>(found->second));
  }
  return values;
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
  // The request is recorded before the scripted answer, so a refused open still appears in
  // openedApplications.
  openedApplications_.push_back(path);
  return openResult_;
}

bool SimWorkspace::launch(const std::string& program, const std::vector<std::string>& arguments) {
  // Program and arguments are kept together, so a test can compare a whole Launch.
  launches_.push_back({program, arguments});
  return launchResult_;
}

bool SimWorkspace::openURL(const Url& url) {
  openedURLs_.push_back(url);
  return openURLResult_;
}

}  // namespace orvelo
