#pragma once
// The application-update service: started once at launch, it reports whether a user-initiated
// check can run and runs one on request, showing its own progress and answers.
//
// What any backend must hold to: it fetches only over HTTPS, and it installs only what an
// Ed25519 signature by a key built into the application verifies. A backend with no such source
// configured refuses to start and says so.
//
// Main thread only: `canCheckForUpdates` changes on the main thread.

#include <cstdint>
#include <string>

#include "foundation/Published.h"
#include "foundation/Result.h"

namespace orvelo {

class UpdaterBackend {
 public:
  // Why the updater could not start: the backend's numeric code and its description.
  struct StartError {
    std::int64_t code = 0;
    std::string localizedDescription;
  };

  virtual ~UpdaterBackend() = default;

  // Starts the updater; called at most once.
  virtual Expected<void, StartError> start() = 0;
  // Whether a user-initiated check can run now.
  virtual const Published<bool>& canCheckForUpdates() const = 0;
  // Checks on the user's behalf; the backend shows what it finds.
  virtual void checkForUpdates() = 0;
};

}  // namespace orvelo
