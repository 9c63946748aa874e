#pragma once
// The one way the system reads the current displays: the window system's screens and what the
// display services report of each (identity, model, built-in flag, rotation), named by the
// display model catalog, passed through the process's one DisplayIdentityContinuity.
//
// One provider per process: the application makes it over the platform's display services,
// installs the standard user defaults with useConfirmedTouchDisplayModels() during start-up
// (until then nothing is read or remembered) and hands it to the coordinator. current() runs on
// every touch frame, so an unchanged screen list costs a read of the screens and one comparison;
// the catalog's names for the screens are remembered by model key and system name.
//
// Threads: the continuity is touched only under the provider's mutex (user defaults reads and
// writes of the continuity happen under it too); the screens are read before it is taken. The
// display services themselves are main-thread objects, so current() and resolve() run there.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/KeyValueStore.h"
#include "ports/DisplayServices.h"
#include "routing/DisplayIdentityContinuity.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class DisplayTopologyProvider {
 public:
  // A selection resolved in the topology of the moment.
  struct TargetResolution {
    DisplayTopology topology;
    DisplayTargetResolution resolution;
    std::optional<Rect> appKitFrame;
    std::optional<Rect> cgEventFrame;
  };

  // `services` null: no screens at all. `catalog` names the displays; null: each keeps the
  // window system's name.
  DisplayTopologyProvider(std::shared_ptr<const DisplayServices> services,
                          std::shared_ptr<const DisplayModelCatalog> catalog);
  // Named by the built-in display model catalog.
  explicit DisplayTopologyProvider(std::shared_ptr<const DisplayServices> services);
  DisplayTopologyProvider(const DisplayTopologyProvider&) = delete;
  DisplayTopologyProvider& operator=(const DisplayTopologyProvider&) = delete;

  // The built-in catalog without copying it; null when it failed to load.
  static std::shared_ptr<const DisplayModelCatalog> bundledCatalog();

  // The screens as the window system reports them, identities untouched.
  DisplayTopology readRawTopology() const;
  // The screens with untrustworthy identities withdrawn.
  DisplayTopology current();
  // Starts a fresh continuity that reads and remembers confirmed models in `defaults`; what was
  // learned before is discarded.
  void useConfirmedTouchDisplayModels(KeyValueStore defaults);
  // current(), then the selection's resolution and frames in that topology.
  TargetResolution resolve(const DisplayTargetSelection& selection);
  // See DisplayIdentityContinuity::rememberConfirmedDisplay.
  void rememberConfirmedDisplay(const DisplayInfo& display);

 private:
  // The catalog's name for a screen, worked out once per model key and system name: the catalog
  // never changes, and on an unchanged desktop every frame asks again for the same screens.
  std::string presentationName(std::optional<DisplayModelKey> modelKey, const std::string& systemName) const;
  // The screens as readRawTopology() reads them, written into `displays`.
  void readDisplays(std::vector<DisplayInfo>& displays) const;

  struct NamedScreen {
    std::optional<DisplayModelKey> modelKey;
    std::string systemName;
    std::string name;
  };
  static constexpr std::size_t kMaxNamedScreens = 16;

  std::shared_ptr<const DisplayServices> services_;
  std::shared_ptr<const DisplayModelCatalog> catalog_;
  mutable std::mutex namesMutex_;
  mutable std::vector<NamedScreen> names_;  // guarded by namesMutex_; at most kMaxNamedScreens
  // The last screens current() read, kept for their storage, and the services' facts generation
  // they were read at; main thread only, like current().
  std::vector<DisplayInfo> rawScratch_;
  std::optional<std::uint64_t> rawScratchGeneration_;
  std::mutex mutex_;
  DisplayIdentityContinuity continuity_;  // guarded by mutex_
};

}  // namespace orvelo
