#pragma once
// The desktop session of tests and the demonstration run: a scripted front application, files
// that exist because the script says so, announcements delivered through the main queue, and a
// record of every application opened, program launched and URL opened. Nothing is started.
// Running applications and bundle information are scripted too. The front application, the
// running applications and the bundles may be scripted and read from any thread; the rest is
// main-thread only.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "ports/Workspace.h"

namespace orvelo {

class SimWorkspace final : public Workspace {
 public:
  struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const Launch&, const Launch&) = default;
  };

  // Announcements are posted to `queue` and reach the handlers when it runs them.
  explicit SimWorkspace(std::shared_ptr<MainQueue> queue);

  // Scripted state.
  // Changes the front application without announcing it.
  void setFrontmostApplication(std::optional<Application> application);
  // Brings `application` to the front and announces the activation.
  void activate(Application application);
  void announceWillSleep();
  void announceDidWake();
  void addFile(const std::string& path) { files_.insert(path); }
  void removeFile(const std::string& path) { files_.erase(path); }
  // What openApplication, launch and openURL answer (true until changed); each request is
  // recorded either way.
  void setOpenResult(bool result) { openResult_ = result; }
  void setLaunchResult(bool result) { launchResult_ = result; }
  void setOpenURLResult(bool result) { openURLResult_ = result; }
  // Every running application (the bundle-identifier query filters them in this order).
  void setRunningApplications(std::vector<Application> applications);
  // A bundle at `bundleURL` with these text information values; none removes it.
  void setBundle(const std::string& bundleURL, std::optional<std::map<std::string, std::string>> information);

  // Records, oldest first.
  const std::vector<std::string>& openedApplications() const { return openedApplications_; }
  const std::vector<Launch>& launches() const { return launches_; }
  const std::vector<Url>& openedURLs() const { return openedURLs_; }
  std::size_t activationSubscriberCount() const { return activation_.subscriberCount(); }

  std::optional<Application> frontmostApplication() const override;
  Subscription subscribeApplicationActivation(Handler handler) override;
  Subscription subscribeWillSleep(Handler handler) override;
  Subscription subscribeDidWake(Handler handler) override;
  bool fileExists(const std::string& path) const override { return files_.contains(path); }
  bool openApplication(const std::string& path) override;
  bool launch(const std::string& program, const std::vector<std::string>& arguments) override;
  bool openURL(const Url& url) override;
  std::vector<Application> runningApplications(std::string_view bundleIdentifier) const override;
  std::optional<std::vector<std::optional<std::string>>> bundleInfoStrings(
      const std::string& bundleURL, std::span<const std::string_view> keys) const override;

 private:
  void announce(const Signal<>& signal);

  std::shared_ptr<MainQueue> queue_;
  // Guards the front application, the running applications and the bundles.
  mutable std::mutex mutex_;
  std::optional<Application> frontmost_;
  std::vector<Application> running_;
  std::map<std::string, std::map<std::string, std::string>, std::less<>> bundles_;
  std::set<std::string> files_;
  bool openResult_ = true;
  bool launchResult_ = true;
  bool openURLResult_ = true;
  std::vector<std::string> openedApplications_;
  std::vector<Launch> launches_;
  std::vector<Url> openedURLs_;
  Signal<> activation_;
  Signal<> willSleep_;
  Signal<> didWake_;
};

}  // namespace orvelo
