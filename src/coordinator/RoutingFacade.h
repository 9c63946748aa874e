#pragma once
// The coordinator's routing facade: what the user interface, the setup check and the device layer
// call instead of the routing coordinator, and the routing steps of the device and screen
// handlers. Each member wraps one routing coordinator call: it creates the coordinator on first
// use, refuses changes while a touch, the setup check or a calibration is under way, refreshes
// the pointer target after a change took effect, and has the owner republish what the user
// interface shows. Refusals are answers (false, or the routing coordinator's outcome), never
// errors. Only the readers say they create nothing.
//
// What it needs of its owner comes through Host; the owner keeps the published properties and
// writes them from identifyReading().
//
// Main thread only (the thread that made it); every member that the owner's callers reach asserts it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connection/DeviceConnectionToken.h"
#include "routing/TouchscreenFingerprint.h"
#include "foundation/Result.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/MonitorMappingStore.h"
#include "routing/TouchscreenDisplayTarget.h"

namespace orvelo {

class Clock;
class DeviceConnection;
class DisplayTopology;
class IdentifyAttempt;
class IdentifyConfirmOutcome;
class ManualSelectionOutcome;
class MonitorRoutingCoordinator;
class TouchSettings;
struct DisplayModelCatalog;
struct IdentifyCandidateModel;
struct IdentifyPrompt;
struct InstanceKey;
enum class IdentifyPromptState;

class RoutingFacade {
 public:
  // The owner's side: where the displays are read, what stands in the way of a binding, and what
  // follows an accepted change.
  struct Host {
    std::function<DisplayTopology()> currentTopology;
    std::function<void(const DisplayTopology&)> refreshPointerTarget;
    // Republishes the bindings and the Identify state (from identifyReading()).
    std::function<void()> publishIdentifyState;
    std::function<bool()> setupCheckRunning;
    std::function<bool()> calibrating;
    std::function<bool()> touchSequenceActive;
  };

  // What the user interface shows of routing, read in one call.
  struct IdentifyReading {
    bool pendingAvailable = false;
    bool usesSourceBindings = false;
    std::vector<TouchscreenScreenBinding> bindings;
  };

  // `device` is the owner's slot of the device layer, read at each call (it is filled after the
  // facade is made); `store` is the injected pairings store, none: the mapping file on first need.
  RoutingFacade(Host host, std::shared_ptr<TouchSettings> settings, std::shared_ptr<const Clock> clock,
                const std::shared_ptr<DeviceConnection>& device, std::shared_ptr<MappingStore> store);
  ~RoutingFacade();
  RoutingFacade(const RoutingFacade&) = delete;
  RoutingFacade& operator=(const RoutingFacade&) = delete;

  void assertOnMainThread() const;

  // Runs `body` with the routing coordinator, creating it on first use.
  template <class Body>
  decltype(auto) withRouting(Body&& body) {
    assertOnMainThread();
    return std::forward<Body>(body)(coordinator());
  }
  // The routing coordinator when one was made (null: none yet). Creates nothing.
  MonitorRoutingCoordinator* existing() const { return routing_.get(); }
  // The store in use: as injected, or the mapping file, opened by this call when nothing had.
  const std::shared_ptr<MappingStore>& store();
  // The store when routing has one (null: the mapping file was never opened). Opens nothing.
  const MappingStore* storeInUse() const { return store_.get(); }
  // The catalog that names displays for routing: the sole connected touchscreen's own, else the
  // built-in one (null when that failed to load).
  const DisplayModelCatalog* displayModelCatalog() const;

  // ---- Steps of the device and screen handlers ----
  // Register or forget the touchscreen, then run an automatic detection.
  void routeConnectedTouchscreen(DeviceConnectionToken token, const std::optional<TouchscreenFingerprint>& fingerprint,
                                 const std::string& name);
  void routeDisconnectedTouchscreen(DeviceConnectionToken token);
  // Ends routing for the process (the device layer ran out of tokens).
  void failClosed();
  // The routing coordinator's automatic detection on the current displays; the result is not used.
  void runAutomaticDetection();
  // After a change of the screen configuration: the topology change, then automatic detection.
  void detectDisplaysAfterScreenChange();

  // ---- Readers ----
  DisplayTargetSelection effectiveTargetSelection();
  std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology);
  std::optional<DisplayIdentity> confirmedDisplay(DeviceConnectionToken token);
  std::optional<DisplayIdentity> deferredCaptureDisplay(const InstanceKey& identity,
                                                        const std::optional<std::string>& descriptorHash);
  // Creates the routing coordinator on first use.
  IdentifyReading identifyReading();

  // ---- Shared display choice and the Identify question ----
  ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection);
  IdentifyAttempt startIdentifyDisplay(const DisplayTopology& topology);
  // `topology` is read inside the routing call.
  IdentifyConfirmOutcome confirmIdentifyDisplay(const IdentifyPrompt& prompt, const DisplayTargetSelection& selection,
                                                const std::function<DisplayTopology()>& topology);
  void cancelIdentifyDisplay();
  bool cancelIdentifyDisplay(const IdentifyPrompt& prompt);
  IdentifyPromptState identifyPromptState(const IdentifyPrompt& prompt);
  IdentifyCandidateModel identifyCandidateModel(const IdentifyPrompt& prompt) const;

  // ---- Screen bindings ----
  // With `observedTopology`, false unless it equals `topology`; `fromWizard` lifts only the
  // refusal while the setup check runs.
  bool setScreenBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                        std::optional<std::int64_t> rotation, const DisplayTopology& topology,
                        const DisplayTopology* observedTopology, bool fromWizard);

  // ---- The mapping file ----
  std::optional<MonitorMappingStore::UnreadableFile> mappingStoreProblem();
  Expected<std::filesystem::path, std::string> setAsideUnreadableMappingFile();

 private:
  MonitorRoutingCoordinator& coordinator();

  Host host_;
  std::shared_ptr<TouchSettings> settings_;
  std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<DeviceConnection>& device_;
  std::shared_ptr<MappingStore> store_;
  // Made by the first withRouting call, then kept.
  std::shared_ptr<MonitorRoutingCoordinator> routing_;
  std::thread::id mainThread_ = std::this_thread::get_id();
};

}  // namespace orvelo
