// The coordinator's construction, its status and the two observers with side effects.

#include "coordinator/HIDManager.h"

#include <utility>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/RoutingFacade.h"
#include "coordinator/SupportAssembly.h"
#include "coordinator/TuningCommands.h"
#include "decoding/DispatchFlushScheduler.h"
#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/FileInteractionTiming.h"
#include "interaction/FileObjectMenuContinuation.h"
#include "interaction/TouchInteractionPlatform.h"
#include "interaction/TouchSurfaceProbe.h"
#include "interaction/TouchSurfaceTargetApplication.h"
#include "output/CGEventMouseSink.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {

namespace {

using ApplicationLookup = HIDManagerParameters::ApplicationLookup;
using TargetApplicationLookup = HIDManagerParameters::TargetApplicationLookup;

// Given, or with system input the standard ones over the standard collector, each probe on its
// own serial queue (without the accessibility and workspace ports there is nothing to ask, and
// without a rule for this system build nothing worth asking: no touch could be approved).
void adoptStandardInteractionProbes(const SystemServices& services, HIDManagerParameters& parameters,
                                    bool systemInput) {
  const TouchInteractionRules& rules = parameters.interactionRules;
  const bool anyRule = !rules.verified.empty() || !rules.evaluation.empty() || !rules.verifiedSelectionMenus.empty() ||
                       !rules.evaluationSelectionMenus.empty();
  if (systemInput && services.accessibility && services.workspace && anyRule) {
    const TouchInteractionPlatform platform(services.systemInfo);
    auto environment =
        std::make_shared<const AXTouchSurfaceCollector::Environment>(AXTouchSurfaceCollector::Environment::standard(
            services.accessibility, services.workspace, services.clock, platform.systemBuild(), services.mainQueue));
    if (!parameters.touchSurfaceProbe) {
      parameters.touchSurfaceProbe = TouchSurfaceProbe::create(
          TouchSurfaceProbe::standardHooks(environment, false, services.clock, services.mainQueue), nullptr, true);
    }
    // The selection-menu probe reads text selections too and keeps its results out of the log.
    if (!parameters.selectionMenuProbe) {
      parameters.selectionMenuProbe = TouchSurfaceProbe::create(
          TouchSurfaceProbe::standardHooks(environment, true, services.clock, services.mainQueue), nullptr, false);
    }
    if (!parameters.objectMenuContinuation) {
      auto continuation = std::make_shared<FileObjectMenuContinuation>(
          FileObjectMenuContinuation::standardServices(*environment, services.workspace));
      parameters.objectMenuContinuation = [continuation](const TouchInteractionRequest& request,
                                                         std::shared_ptr<FileObjectMenuLease> lease,
                                                         std::function<void(FileObjectMenuOutcome)> completion) {
        continuation->begin(request, std::move(lease), std::move(completion));
      };
    }
  }
}

// The foreground application and the application a touch is aimed at: given, or with system
// input the platform's, else the answers of a desktop without applications.
ApplicationLookup foregroundApplicationLookup(const SystemServices& services, const HIDManagerParameters& parameters,
                                              bool systemInput) {
  if (parameters.interactionApplication) return parameters.interactionApplication;
  if (systemInput && services.workspace) {
    return [workspace = services.workspace] { return TouchSurfaceApplication::frontmost(*workspace); };
  }
  return [] { return std::optional<TouchSurfaceApplication>(); };
}

TargetApplicationLookup targetApplicationLookup(const SystemServices& services, const HIDManagerParameters& parameters,
                                                bool systemInput) {
  if (parameters.interactionTargetApplication) return parameters.interactionTargetApplication;
  if (systemInput && services.workspace && services.accessibility) {
    return [workspace = services.workspace, accessibility = services.accessibility](
               Point at, const TouchSurfaceApplication& foreground) {
      return TouchSurfaceTargetApplication::finderCandidate(at, foreground, *workspace, *accessibility);
    };
  }
  return [](Point, const TouchSurfaceApplication& foreground) { return foreground; };
}

// The recognizer, the mouse sink and the injector, with the action scheduler the recognizer is
// timed through (none without one given and without system input).
struct GestureOutput {
  std::shared_ptr<FlushScheduler> actionScheduler;
  std::shared_ptr<GestureRecognizer> recognizer;
  std::shared_ptr<MouseEventSink> mouseSink;
  std::shared_ptr<EventInjector> injector;
};

GestureOutput makeGestureOutput(const SystemServices& services, TouchSettings& settings,
                                const HIDManagerParameters& parameters, bool systemInput) {
  GestureOutput output;
  // 11. The recognizer, timed through the action scheduler when there is one.
  output.actionScheduler = parameters.gestureActionScheduler;
  if (!output.actionScheduler && systemInput) {
    output.actionScheduler = std::make_shared<DispatchFlushScheduler>(services.mainQueue);
  }
  auto clock = parameters.gestureClock;
  if (!clock) clock = [queue = services.mainQueue] { return queue->now(); };
  const double doubleClickInterval = services.inputPreferences ? services.inputPreferences->doubleClickInterval()
                                                               : GestureRecognizer::kDefaultDoubleClickInterval;
  output.recognizer = GestureRecognizer::create(settings, std::move(clock), output.actionScheduler, doubleClickInterval);

  // 12. The mouse sink: the given one unchanged, else one whose source carries the marker.
  output.mouseSink = parameters.mouseSink;
  if (!output.mouseSink) output.mouseSink = std::make_shared<CGEventMouseSink>(services.eventOutput);

  // 13. The injector, with the platform's front application and browser page probe.
  auto postGestureEvent = parameters.postGestureEvent;
  if (!postGestureEvent) {
    postGestureEvent = [eventOutput = services.eventOutput](SynthEvent event) { eventOutput->post(std::move(event)); };
  }
  EventInjector::Services injectorServices{
      .output = services.eventOutput,
      .mainQueue = services.mainQueue,
      .clock = services.clock,
      .inputPreferences = services.inputPreferences,
      .displays = services.displays,
      .workspace = services.workspace,
      .accessibility = services.accessibility,
      .pageProbeQueue = services.pageProbeQueue,
  };
  output.injector = EventInjector::create(settings, output.mouseSink, std::move(postGestureEvent), systemInput,
                                          std::move(injectorServices));
  return output;
}

// 14. The device layer; it may capture only with `mayCapture` (gestures on and Accessibility
// trusted at start).
std::shared_ptr<DeviceConnection> makeDeviceLayer(const SystemServices& services, const HIDManagerParameters& parameters,
                                                  const std::shared_ptr<TouchSettings>& settings, bool mayCapture) {
  DeviceConnection::Ports ports;
  ports.hid = services.hid;
  ports.mainQueue = services.mainQueue;
  ports.clock = services.clock;
  ports.registry = services.usbRegistry;
  ports.http = services.http;
  ports.downloadQueue = services.downloadQueue;
  ports.environment = services.environment;
  ports.appInfo = services.appInfo;
  return DeviceConnection::create(parameters.learnedDeviceStore, parameters.startHardware, mayCapture, settings,
                                  std::move(ports));
}

}  // namespace

std::shared_ptr<HIDManager> HIDManager::make(Parameters parameters, SystemServices services) {
  auto manager = std::make_shared<HIDManager>(Passkey{}, std::move(services));
  manager->build(std::move(parameters));
  return manager;
}

std::shared_ptr<HIDManager> HIDManager::create(std::shared_ptr<TouchSettings> settings,
                                               std::shared_ptr<LearnedDeviceStore> learnedDeviceStore,
                                               bool startHardware, bool gesturesEnabled, SystemServices services,
                                               std::shared_ptr<DisplayTopologyProvider> topologyProvider,
                                               std::shared_ptr<MappingStore> routingStore) {
  Parameters parameters;
  parameters.settings = std::move(settings);
  parameters.learnedDeviceStore = std::move(learnedDeviceStore);
  parameters.startHardware = startHardware;
  parameters.gesturesEnabled = gesturesEnabled;
  parameters.usesSystemInput = true;
  parameters.topologyProvider = std::move(topologyProvider);
  parameters.routingStore = std::move(routingStore);
  // The shipped approvals, narrowed to the running system build once for the process.
  const TouchInteractionPlatform platform(services.systemInfo);
  parameters.interactionRules = TouchInteractionRules::shipped().scoped(platform.systemBuild());
  return make(std::move(parameters), std::move(services));
}

// Step 1: every stored property takes its initial value (the member initializers).
HIDManager::HIDManager(Passkey, SystemServices services)
    : state_(std::make_unique<State>()),
      services_(std::move(services)),
      setupCheckHost_(makeSetupCheckHost(*this)),
      setupCheck_(std::make_shared<SetupCheckSession>(*setupCheckHost_)) {
  forwardWillChange();
  watchStatusInputs();
}

HIDManager::~HIDManager() {
  if (interaction_) interaction_->stop();
  state_->permissionPoll.reset();
  state_->announcements.reset();
}

void HIDManager::build(Parameters parameters) {
  const bool systemInput = parameters.usesSystemInput;
  std::weak_ptr<HIDManager> weak = weak_from_this();

  // 2. Settings, where the displays are read, the routing facade over the given pairings store,
  // the tuning commands and the support package's assembly.
  settings_ = parameters.settings;
  state_->topologyProvider = parameters.topologyProvider;
  if (!state_->topologyProvider)
    state_->topologyProvider = std::make_shared<DisplayTopologyProvider>(services_.displays);
  routingFacade_ = makeRoutingFacade(parameters.routingStore);
  tuning_ = makeTuningCommands();
  support_ = makeSupportAssembly();
  calibration_ = makeCalibrationSessions();

  // 3. The contact probe, the selection-menu probe and the object-menu continuation.
  adoptStandardInteractionProbes(services_, parameters, systemInput);

  // 4. The foreground application and the application a touch is aimed at.
  state_->interactionApplication = foregroundApplicationLookup(services_, parameters, systemInput);
  state_->interactionTargetApplication = targetApplicationLookup(services_, parameters, systemInput);

  // 8. The selection-menu scheduler exists with or without system input.
  if (!parameters.selectionMenuScheduler) {
    parameters.selectionMenuScheduler = std::make_shared<DispatchFlushScheduler>(services_.mainQueue);
  }

  // 9. The capture gate.
  gesturesEnabled_ = parameters.gesturesEnabled;

  // 10. Accessibility trust at start; read only with system input.
  const bool trustedAtStart = systemInput && services_.permissions && services_.permissions->isAccessibilityTrusted();
  changeStatus([&](CoordinatorStatus& next) { next.permissions.accessibilityTrusted = trustedAtStart; });

  // 11.-13. The recognizer, the mouse sink and the injector.
  auto output = makeGestureOutput(services_, *settings_, parameters, systemInput);
  state_->gestureActionScheduler = std::move(output.actionScheduler);
  gestureRecognizer_ = std::move(output.recognizer);
  state_->mouseSink = std::move(output.mouseSink);
  eventInjector_ = std::move(output.injector);

  // 16. File-interaction timing, measured on the services' clock; its log line holds the
  // coordinator weakly. Made before the device layer, whose first capture mirror may already end
  // a pointer interaction.
  if (systemInput) {
    state_->fileInteractionTiming = FileInteractionTiming::make(
        true, [clock = services_.clock] { return clock->uptime(); },
        [weak](FileInteractionTiming::Stage stage, std::int64_t milliseconds) {
          if (const auto self = weak.lock()) {
            self->state_->logger.notice("File interaction timing: stage={}, milliseconds={}", stage, milliseconds);
          }
        },
        services_.mainQueue);
  }

  // The frame pipeline, over the recognizer and the file-interaction timing; before the device
  // layer, whose first capture mirror may already end a pointer interaction.
  buildFramePipeline();

  // 6. The direct interaction of new contacts: the probes, the replacement sources and the rules
  // as given; its input monitors start on demand.
  buildDirectInteraction(parameters);

  // 14.-15. The device layer, and the capture mirror starts out equal to it.
  deviceConnection_ = makeDeviceLayer(services_, parameters, settings_, gesturesEnabled_ && trustedAtStart);
  deviceConnection_->setDelegate(weak_from_this());
  deviceConnectionCaptureStateDidChange(*deviceConnection_);

  // 17. The recognizer callbacks.
  installRecognizerCallbacks();

  // The tuning gates read the settings, now in place.
  watchSettingsForStatus();

  // 18. The system's announcements, the permission poll and the first display resolution.
  if (systemInput) {
    watchSystem(parameters.startHardware);
    applyEagerSelectionSync();
  }
}

// The live frame and the setup check announce through objectWillChange_ too; the status does
// itself (changeStatus).
void HIDManager::forwardWillChange() {
  HIDManager& m = *this;
  auto forward = [&m](const auto& property) {
    m.state_->willChangeForwarding.push_back(property.subscribeWillChange([&m] { m.objectWillChange_.emit(); }));
  };
  forward(m.touchPoints_);
  forward(m.rawReportData_);
  forward(m.gestureStatus_);
  for (auto& subscription : m.setupCheck_->forwardWillChange([&m] { m.objectWillChange_.emit(); })) {
    m.state_->willChangeForwarding.push_back(std::move(subscription));
  }
}

void HIDManager::setGesturesEnabled(bool enabled) {
  if (enabled == gesturesEnabled_) return;
  gesturesEnabled_ = enabled;
  updateTouchCapture();
}

void HIDManager::setCalibrating(bool calibrating) {
  changeStatus([calibrating](CoordinatorStatus& next) { next.calibration.active = calibrating; });
  calibrationObserver(calibrating);
}

void HIDManager::setConnectionMode(ConnectionMode mode) {
  changeStatus([mode](CoordinatorStatus& next) { next.connection.mode = mode; });
}

// Runs after every setCalibrating, also of an unchanged value.
void HIDManager::calibrationObserver(bool calibrating) {
  if (calibrating) {
    // A raw sample would record calibration touches as if they were ordinary input.
    if (deviceConnection_) deviceConnection_->discardRawTouchSample(std::nullopt, RawTouchSampleStatus::discarded());
  } else if (calibration_) {
    calibration_->reset();
  }
}

// The sessions hold the coordinator by reference: it owns them.
std::unique_ptr<CalibrationSessions> HIDManager::makeCalibrationSessions() {
  HIDManager& m = *this;
  CalibrationSessions::Host host{
      .assertOnMainThread = [&m] { m.assertOnMainThread(); },
      .calibrating = [&m] { return m.status_.calibration.active; },
      .setCalibrating = [&m](bool calibrating) { m.setCalibrating(calibrating); },
      .touchscreenConnected = [&m] { return m.status_.connection.isConnected; },
      .setupCheckRunning = [&m] { return m.setupCheck_->wizardActive().get(); },
      .capturePaused = [&m] { return m.status_.capture.paused; },
      .modeTrialInProgress = [&m] { return m.hasModeTrialInProgress(); },
      .trustedInputAllowed =
          [&m] { return m.status_.permissions.accessibilityTrusted && !m.inputPermissionRetry_.blocksCapture; },
      .inDiagnosticsMode = [&m] { return m.status_.connection.mode == ConnectionMode::diagnostics; },
      .touchSequenceActive = [&m] { return m.hasActiveTouchSequence(); },
      .sourceRoutingEnabled = [&m] { return m.sourceRoutingEnabled(); },
      .sourceRoute = [&m](DeviceConnectionToken controller,
                          const DisplayTopology& topology) { return m.sourceRoute(controller, topology); },
      .refreshPointerTarget = [&m](const DisplayTopology& topology) { return m.refreshPointerTarget(topology); },
      .usableSharedSelection = [&m](const DisplayTopology& topology) { return m.usableSharedSelection(topology); },
      .currentTopology = [&m] { return m.currentTopology(); },
      .withRouting = [&m](const std::function<bool(MonitorRoutingCoordinator&)>& body) {
        return m.routingFacade_->withRouting(body);
      },
      .publishIdentifyState = [&m] { m.publishIdentifyState(); },
      .resetPointerInteraction = [&m] { m.resetPointerInteraction(); },
      .countContacts =
          [&m](HIDDeviceKey deviceKey, std::int64_t contacts) {
            m.contactTracker_.observe(deviceKey, contacts);
            m.updateHasActiveTouchContacts();
          },
      .dropAllContacts =
          [&m] {
            if (m.state_->framePipeline->lastSource()) m.resetPointerInteraction();
            m.contactTracker_.forceIdle();
            m.updateHasActiveTouchContacts();
          },
  };
  return std::make_unique<CalibrationSessions>(std::move(host), m.settings_);
}

// ---- The status ----

void HIDManager::commitStatus(CoordinatorStatus& next, bool rederive) {
  const bool edited = !(next == status_);
  if (edited || rederive) deriveStatus(next);
  if (next == status_) return;
  objectWillChange_.emit();
  std::swap(status_, next);  // `next` now holds the value before
  ++statusDeliveries_;
  statusChanged_.emit(next, status_);
  --statusDeliveries_;
}

void HIDManager::refreshDerivedStatus() {
  changeStatus([](CoordinatorStatus&) {}, true);
}

void HIDManager::deriveStatus(CoordinatorStatus& next) const {
  next.permissions.required =
      requiredTouchSetupPermission(next.connection.hasDetectedTouchscreen, next.permissions.inputPermissionDenied,
                                   next.permissions.accessibilityTrusted);
  const SetupCheckSession& setup = *setupCheck_;
  auto& check = next.setupCheck;
  check.active = setup.wizardActive().get();
  check.captureEnded = setup.wizardCaptureEnded().get();
  check.step = setup.wizardStep().get();
  check.contactCount = setup.wizardContactCount().get();
  check.needsReleaseAfterExtraContact = setup.wizardNeedsReleaseAfterExtraContact().get();
  check.inputConnectionChanged = setup.wizardInputConnectionChanged().get();
  check.refreshedInputListener = setup.wizardRefreshedInputListener().get();
  check.waitingForDescriptorComparison = setup.wizardWaitingForDescriptorComparison().get();
  check.recheckingInputRoute = setup.wizardRecheckingInputRoute().get();
  check.modeSubmissionWasAttempted = setup.wizardModeSubmissionWasAttempted().get();
  // Before the device layer exists nothing is connected and no tuning command would be taken.
  if (!deviceConnection_) {
    check.primaryDeviceID.reset();
    next.tuning = {};
    return;
  }
  check.primaryDeviceID = setup.primaryDeviceID();
  next.tuning = tuningGates(next);
}

CoordinatorStatus::Tuning HIDManager::tuningGates(const CoordinatorStatus& next) const {
  return tuning_->gates(next.calibration.active, next.setupCheck.active);
}

// What the derived parts read outside the status: the contacts, the captured touch (the capture
// mirror), the undo records, the settings and the setup check's published values.
void HIDManager::watchStatusInputs() {
  auto& inputs = state_->statusInputs;
  const auto refresh = [this](const auto&) { refreshDerivedStatus(); };
  inputs.push_back(state_->hasActiveTouchContacts.subscribe(refresh));
  const SetupCheckSession& setup = *setupCheck_;
  inputs.push_back(setup.wizardActive().subscribe(refresh));
  inputs.push_back(setup.wizardCaptureEnded().subscribe(refresh));
  inputs.push_back(setup.wizardStep().subscribe(refresh));
  inputs.push_back(setup.wizardContactCount().subscribe(refresh));
  inputs.push_back(setup.wizardNeedsReleaseAfterExtraContact().subscribe(refresh));
  inputs.push_back(setup.wizardInputConnectionChanged().subscribe(refresh));
  inputs.push_back(setup.wizardRefreshedInputListener().subscribe(refresh));
  inputs.push_back(setup.wizardWaitingForDescriptorComparison().subscribe(refresh));
  inputs.push_back(setup.wizardRecheckingInputRoute().subscribe(refresh));
  inputs.push_back(setup.wizardModeSubmissionWasAttempted().subscribe(refresh));
}

void HIDManager::watchSettingsForStatus() {
  auto& inputs = state_->statusInputs;
  const auto refresh = [this](const auto&) { refreshDerivedStatus(); };
  inputs.push_back(settings_->experienceRecord().subscribe(refresh));
  inputs.push_back(settings_->interactionPreference().subscribe(refresh));
  inputs.push_back(tuning_->experienceUndo().subscribe(refresh));
  inputs.push_back(tuning_->interactionPreferenceUndo().subscribe(refresh));
  refreshDerivedStatus();
}

}  // namespace orvelo
