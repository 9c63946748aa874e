/*
 * Picks the backend class for a magnify mode and forwards the shared dependencies to it.
 */
#include "output/MagnifyBackendFactory.h"

#include "output/KeyboardMagnifyBackend.h"
#include "output/ScrollWheelMagnifyBackend.h"

namespace orvelo {

std::shared_ptr<MagnifySubmissionReporting> MagnifyBackendFactory::make(MagnifyBackendMode mode,
                                                                         const Dependencies& d) {
  switch (mode) {
    case MagnifyBackendMode::keyboard:
      // No modifierFlags function is passed, so application shortcut key-ups keep their created
      // flags.
      return KeyboardMagnifyBackend::make({d.settings, d.output, d.queue, d.inputPreferences, d.clock, d.sourceState,
                                           {}, d.postEvent});
    // An unresolved automatic gets wheel events.
    case MagnifyBackendMode::automatic:
    case MagnifyBackendMode::native:
      return std::make_shared<ScrollWheelMagnifyBackend>(
          ScrollWheelMagnifyBackend::Dependencies{d.settings, d.output, d.displays, d.sourceState, d.postEvent});
  }
  // Reached only for a value outside the enumeration.
  return nullptr;
}

}  // namespace orvelo
