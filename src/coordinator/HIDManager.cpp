// The coordinator's construction, its published state and the two observers with side effects.

#include "coordinator/HIDManager.h"

#include <utility>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/DirectInteraction.h"
#include "decoding/DispatchFlushScheduler.h"
#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/FileInteractionTiming.h"
#include "interaction/TouchInteractionPlatform.h"
#include "interaction/FileObjectMenuContinuation.h"
#include "interaction/TouchSurfaceProbe.h"
#include "interaction/TouchSurfaceTargetApplication.h"
#include "output/CGEventMouseSink.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {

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
    : services_(std::move(services)),
      setupCheckHost_(makeSetupCheckHost(*this)),
      setupCheck_(std::make_shared<SetupCheckSession>(*setupCheckHost_)) {
  forwardWillChange();
  calibrationObservation_ = isCalibrating_.subscribe([this](const bool& calibrating) { calibrationObserver(calibrating); });
}

HIDManager::~HIDManager() {
  if (interaction_) interaction_->stop();
  if (accessibilityPollTimer_) accessibilityPollTimer_->cancel();
  interactionApplicationObserver_.reset();
}

void HIDManager::build(Parameters parameters) {
  const bool systemInput = parameters.usesSystemInput;
  std::weak_ptr<HIDManager> weak = weak_from_this();

  // 2. Settings, and where the displays are read.
  settings_ = parameters.settings;
  topologyProvider_ = parameters.topologyProvider;
  if (!topologyProvider_) topologyProvider_ = std::make_shared<DisplayTopologyProvider>(services_.displays);
  routingStore_ = parameters.routingStore;
  calibration_ = makeCalibrationSessions();

  // 3. The contact probe, the selection-menu probe and the object-menu continuation.
  adoptInteractionProbes(parameters, systemInput);

  // 4. The foreground application and the application a touch is aimed at.
  adoptApplicationLookups(parameters, systemInput);

  // 8. The selection-menu scheduler exists with or without system input.
  if (!parameters.selectionMenuScheduler) {
    parameters.selectionMenuScheduler = std::make_shared<DispatchFlushScheduler>(services_.mainQueue);
  }

  // 9. The capture gate.
  gesturesEnabled_ = parameters.gesturesEnabled;

  // 10. Accessibility trust at start; read only with system input.
  const bool trustedAtStart = systemInput && services_.permissions && services_.permissions->isAccessibilityTrusted();
  isAccessibilityTrusted_.set(trustedAtStart);

  // 11.-13. The recognizer, the mouse sink and the injector.
  buildGestureOutput(parameters, systemInput);

  // 16. File-interaction timing, measured on the services' clock; its log line holds the
  // coordinator weakly. Made before the device layer, whose first capture mirror may already end
  // a pointer interaction.
  if (systemInput) {
    fileInteractionTiming_ = FileInteractionTiming::make(
        true, [clock = services_.clock] { return clock->uptime(); },
        [weak](FileInteractionTiming::Stage stage, std::int64_t milliseconds) {
          if (const auto self = weak.lock()) {
            self->logger_.notice("File interaction timing: stage={}, milliseconds={}", stage, milliseconds);
          }
        },
        services_.mainQueue);
  }

  // 6. The direct interaction of new contacts: the probes, the replacement sources and the rules
  // as given; its input monitors start on demand.
  buildDirectInteraction(parameters);

  // 14.-15. The device layer and the capture mirror.
  buildDeviceLayer(parameters, trustedAtStart);

  // 17. The recognizer callbacks.
  installRecognizerCallbacks();

  // 18. The system's announcements, the permission poll and the first display resolution.
  if (systemInput) {
    setupNotifications(parameters.startHardware);
    startPermissionPolling(parameters.startHardware);
    applyEagerSelectionSync();
  }
}

// Given, or with system input the standard ones over the standard collector, each probe on its
// own serial queue (without the accessibility and workspace ports there is nothing to ask, and
// without a rule for this system build nothing worth asking: no touch could be approved).
void HIDManager::adoptInteractionProbes(Parameters& parameters, bool systemInput) {
  const TouchInteractionRules& rules = parameters.interactionRules;
  const bool anyRule = !rules.verified.empty() || !rules.evaluation.empty() || !rules.verifiedSelectionMenus.empty() ||
                       !rules.evaluationSelectionMenus.empty();
  if (systemInput && services_.accessibility && services_.workspace && anyRule) {
    const TouchInteractionPlatform platform(services_.systemInfo);
    auto environment = std::make_shared<const AXTouchSurfaceCollector::Environment>(
        AXTouchSurfaceCollector::Environment::standard(services_.accessibility, services_.workspace, services_.clock,
                                                       platform.systemBuild(), services_.mainQueue));
    if (!parameters.touchSurfaceProbe) {
      parameters.touchSurfaceProbe = TouchSurfaceProbe::create(
          TouchSurfaceProbe::standardHooks(environment, false, services_.clock, services_.mainQueue), nullptr, true);
    }
    // The selection-menu probe reads text selections too and keeps its results out of the log.
    if (!parameters.selectionMenuProbe) {
      parameters.selectionMenuProbe = TouchSurfaceProbe::create(
          TouchSurfaceProbe::standardHooks(environment, true, services_.clock, services_.mainQueue), nullptr, false);
    }
    if (!parameters.objectMenuContinuation) {
      auto continuation = std::make_shared<FileObjectMenuContinuation>(
          FileObjectMenuContinuation::standardServices(*environment, services_.workspace));
      parameters.objectMenuContinuation = [continuation](const TouchInteractionRequest& request,
                                                         std::shared_ptr<FileObjectMenuLease> lease,
                                                         std::function<void(FileObjectMenuOutcome)> completion) {
        continuation->begin(request, std::move(lease), std::move(completion));
      };
    }
  }
}

void HIDManager::adoptApplicationLookups(const Parameters& parameters, bool systemInput) {
  interactionApplication_ = parameters.interactionApplication;
  if (!interactionApplication_) {
    if (systemInput && services_.workspace) {
      interactionApplication_ = [workspace = services_.workspace] { return TouchSurfaceApplication::frontmost(*workspace); };
    } else {
      interactionApplication_ = [] { return std::optional<TouchSurfaceApplication>(); };
    }
  }
  interactionTargetApplication_ = parameters.interactionTargetApplication;
  if (!interactionTargetApplication_) {
    if (systemInput && services_.workspace && services_.accessibility) {
      interactionTargetApplication_ = [workspace = services_.workspace, accessibility = services_.accessibility](
                                          Point at, const TouchSurfaceApplication& foreground) {
        return TouchSurfaceTargetApplication::finderCandidate(at, foreground, *workspace, *accessibility);
      };
    } else {
      interactionTargetApplication_ = [](Point, const TouchSurfaceApplication& foreground) { return foreground; };
    }
  }
}

void HIDManager::buildGestureOutput(const Parameters& parameters, bool systemInput) {
  // 11. The recognizer, timed through the action scheduler when there is one.
  gestureActionScheduler_ = parameters.gestureActionScheduler;
  if (!gestureActionScheduler_ && systemInput) {
    gestureActionScheduler_ = std::make_shared<DispatchFlushScheduler>(services_.mainQueue);
  }
  auto clock = parameters.gestureClock;
  if (!clock) clock = [queue = services_.mainQueue] { return queue->now(); };
  const double doubleClickInterval = services_.inputPreferences ? services_.inputPreferences->doubleClickInterval()
                                                                : GestureRecognizer::kDefaultDoubleClickInterval;
  gestureRecognizer_ = GestureRecognizer::create(*settings_, std::move(clock), gestureActionScheduler_, doubleClickInterval);

  // 12. The mouse sink: the given one unchanged, else one whose source carries the marker.
  mouseSink_ = parameters.mouseSink;
  if (!mouseSink_) mouseSink_ = std::make_shared<CGEventMouseSink>(services_.eventOutput);

  // 13. The injector, with the platform's front application and browser page probe.
  auto postGestureEvent = parameters.postGestureEvent;
  if (!postGestureEvent) {
    postGestureEvent = [output = services_.eventOutput](SynthEvent event) { output->post(std::move(event)); };
  }
  EventInjector::Services injectorServices{
      .output = services_.eventOutput,
      .mainQueue = services_.mainQueue,
      .clock = services_.clock,
      .inputPreferences = services_.inputPreferences,
      .displays = services_.displays,
      .workspace = services_.workspace,
      .systemKeyScript = services_.systemKeyScript,
      .accessibility = services_.accessibility,
      .pageProbeQueue = services_.pageProbeQueue,
  };
  eventInjector_ = EventInjector::create(*settings_, mouseSink_, std::move(postGestureEvent), systemInput,
                                         std::move(injectorServices));
}

void HIDManager::buildDeviceLayer(const Parameters& parameters, bool trustedAtStart) {
  // 14. The device layer may capture only with gestures on and Accessibility trusted at start.
  DeviceConnection::Ports ports;
  ports.hid = services_.hid;
  ports.mainQueue = services_.mainQueue;
  ports.clock = services_.clock;
  ports.registry = services_.usbRegistry;
  ports.http = services_.http;
  ports.downloadQueue = services_.downloadQueue;
  ports.environment = services_.environment;
  ports.appInfo = services_.appInfo;
  deviceConnection_ = DeviceConnection::create(parameters.learnedDeviceStore, parameters.startHardware,
                                               gesturesEnabled_ && trustedAtStart, settings_, std::move(ports));
  deviceConnection_->setDelegate(weak_from_this());

  // 15. The capture mirror starts out equal to the device layer.
  deviceConnectionCaptureStateDidChange(*deviceConnection_);
}

void HIDManager::forwardWillChange() {
  auto forward = [this](const auto& property) {
    willChangeForwarding_.push_back(property.subscribeWillChange([this] { objectWillChange_.emit(); }));
  };
  forward(isConnected_);
  forward(connectedDeviceName_);
  forward(isAccessibilityTrusted_);
  forward(hasDetectedTouchscreen_);
  forward(inputPermissionDenied_);
  forward(touchCapturePaused_);
  forward(hasReleasedCapture_);
  forward(releasedAfterModeTrial_);
  forward(releasedAfterUnconfirmedModeWrite_);
  forward(releasedForUnavailableTarget_);
  forward(isWatchingForTouchAfterRelease_);
  forward(isTargetDisplayUnavailable_);
  forward(usesDeviceScreenBindings_);
  forward(deviceBindingsNeedAttention_);
  forward(touchscreenScreenBindings_);
  forward(lastTouchedController_);
  forward(canRequestCapture_);
  forward(isChoosingTouchscreen_);
  forward(isCheckingTouchMode_);
  forward(canChooseReleasedTouchscreen_);
  forward(touchConnectionStatuses_);
  forward(pendingGuidedModeAttachment_);
  forward(deferredModeRetryAttachment_);
  forward(touchPoints_);
  forward(rawReportData_);
  forward(gestureStatus_);
  forward(isCalibrating_);
  forward(connectionMode_);
  forward(identifyUI_);
  forward(experienceUndo_);
  forward(interactionPreferenceUndo_);
  forward(hasActiveTouchContacts_);
  forward(hasActiveCapturedTouch_);
  for (auto& subscription : setupCheck_->forwardWillChange([this] { objectWillChange_.emit(); })) {
    willChangeForwarding_.push_back(std::move(subscription));
  }
}

void HIDManager::setGesturesEnabled(bool enabled) {
  if (enabled == gesturesEnabled_) return;
  gesturesEnabled_ = enabled;
  updateTouchCapture();
}

// Runs after every write of isCalibrating, also of an unchanged value.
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
  CalibrationSessions::Host host{
      .assertOnMainThread = [this] { assertOnMainThread(); },
      .touchscreenConnected = [this] { return isConnected_.get(); },
      .setupCheckRunning = [this] { return setupCheck_->wizardActive().get(); },
      .capturePaused = [this] { return touchCapturePaused_.get(); },
      .modeTrialInProgress = [this] { return hasModeTrialInProgress(); },
      .trustedInputAllowed = [this] { return isAccessibilityTrusted_.get() && !inputPermissionRetry_.blocksCapture; },
      .inDiagnosticsMode = [this] { return connectionMode_.get() == ConnectionMode::diagnostics; },
      .touchSequenceActive = [this] { return hasActiveTouchSequence(); },
      .sourceRoutingEnabled = [this] { return sourceRoutingEnabled(); },
      .sourceRoute = [this](DeviceConnectionToken controller,
                            const DisplayTopology& topology) { return sourceRoute(controller, topology); },
      .refreshPointerTarget = [this](const DisplayTopology& topology) { return refreshPointerTarget(topology); },
      .usableSharedSelection = [this](const DisplayTopology& topology) { return usableSharedSelection(topology); },
      .currentTopology = [this] { return currentTopology(); },
      .withRouting = [this](const std::function<bool(MonitorRoutingCoordinator&)>& body) { return withRouting(body); },
      .publishIdentifyState = [this] { publishIdentifyState(); },
      .resetPointerInteraction = [this] { resetPointerInteraction(); },
      .countContacts =
          [this](HIDDeviceKey deviceKey, std::int64_t contacts) {
            contactTracker_.observe(deviceKey, contacts);
            updateHasActiveTouchContacts();
          },
      .dropAllContacts =
          [this] {
            if (lastGestureSource_) resetPointerInteraction();
            contactTracker_.forceIdle();
            updateHasActiveTouchContacts();
          },
  };
  return std::make_unique<CalibrationSessions>(std::move(host), isCalibrating_, settings_);
}

}  // namespace orvelo
