#pragma once
// The updater of a build without an update source. An updater may only fetch over HTTPS and
// install what a signature by a key built into the application verifies; until such a source is
// configured there is nothing safe to check, so this one refuses to start, saying why, and never
// offers a check. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "ports/UpdaterBackend.h"
#include "ports/UpdaterNotConfigured.h"

namespace orvelo {

class NullUpdaterBackend final : public UpdaterBackend {
 public:
  static constexpr std::int64_t kNotConfiguredCode = kUpdaterNotConfiguredCode;
  static constexpr std::string_view kNotConfiguredDescription = "no signed HTTPS update source is configured";

  Expected<void, StartError> start() override {
    return Unexpected(StartError{kNotConfiguredCode, std::string(kNotConfiguredDescription)});
  }
  const Published<bool>& canCheckForUpdates() const override { return canCheck_; }
  void checkForUpdates() override {}

 private:
  Published<bool> canCheck_{false};
};

}  // namespace orvelo
