#pragma once
// The desktop session as event output and the coordinator see it: which application is in front,
// announcements of application activation and of the machine going to sleep and waking, and the
// few ways the driver starts something else (open an application bundle or folder by path, run a
// program with an argument vector, open a URL).
//
// Nothing here goes through a shell: `launch` runs exactly `program` with exactly `arguments`,
// so no text can change what is run. Announcements arrive on the main thread, from the main
// queue, never inside the subscribe call; once a Subscription is reset (or destroyed) on the main
// thread its handler is not called again. A will-sleep handler runs before the machine sleeps
// (the implementation holds the sleep back until the handlers have returned, where it can).
//
// Main thread only, like every caller of it, except the application and bundle queries
// (frontmostApplication, runningApplications, bundleInfoStrings), which are safe on any thread:
// the touch-surface probes and the file-object menu check ask them from their own queues.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Published.h"
#include "foundation/Url.h"

namespace orvelo {

class Workspace {
 public:
  // The application in front. Each fact may be missing: an application without a bundle
  // identifier, a window whose process is unknown.
  struct Application {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::int32_t> processIdentifier;
    // The name the desktop shows for it.
    std::optional<std::string> localizedName;
    // Where its application bundle lies; none where applications have no bundles.
    std::optional<std::string> bundleURL = std::nullopt;
    friend bool operator==(const Application&, const Application&) = default;
  };

  using Handler = std::function<void()>;

  virtual ~Workspace() = default;

  // None when no application is in front.
  virtual std::optional<Application> frontmostApplication() const = 0;

  // Another application came to the front (the handler reads frontmostApplication itself).
  virtual Subscription subscribeApplicationActivation(Handler handler) = 0;
  virtual Subscription subscribeWillSleep(Handler handler) = 0;
  virtual Subscription subscribeDidWake(Handler handler) = 0;

  // Whether anything exists at `path` (a file, a folder, an application bundle).
  virtual bool fileExists(const std::string& path) const = 0;
  // Opens the application at `path`; false when it could not be asked to open.
  virtual bool openApplication(const std::string& path) = 0;
  // Starts `program` (an absolute path) with `arguments`, without a shell; false when it could
  // not be started. Does not wait for it.
  virtual bool launch(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // Hands `url` to the desktop's handler for it; false when nothing took it.
  virtual bool openURL(const Url& url) = 0;

  // Application bundles, for the touch-surface probes. Any thread.
  //
  // The running applications with `bundleIdentifier`, in the order the desktop lists them.
  virtual std::vector<Application> runningApplications(std::string_view bundleIdentifier) const = 0;
  // The text values of `keys` in the information of the bundle at `bundleURL`, one per key, in
  // order (none for a key that is missing or whose value is not text); none when no bundle can
  // be opened there.
  virtual std::optional<std::vector<std::optional<std::string>>> bundleInfoStrings(
      const std::string& bundleURL, std::span<const std::string_view> keys) const = 0;
};

}  // namespace orvelo
