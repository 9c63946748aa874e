// The coordinator's construction, its published state and the two observers with side effects.

#include "coordinator/HIDManager.h"

#include <utility>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManagerState.h"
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
  State::forwardWillChange(*this);
  state_->calibrationObservation =
      isCalibrating_.subscribe([this](const bool& calibrating) { calibrationObserver(calibrating); });
}

HIDManager::~HIDManager() {
  if (interaction_) interaction_->stop();
  if (state_->accessibilityPollTimer) state_->accessibilityPollTimer->cancel();
  state_->interactionApplicationObserver.reset();
}

void HIDManager::build(Parameters parameters) {
  const bool systemInput = parameters.usesSystemInput;
  std::weak_ptr<HIDManager> weak = weak_from_this();

  // 2. Settings, and where the displays are read.
  settings_ = parameters.settings;
  state_->topologyProvider = parameters.topologyProvider;
  if (!state_->topologyProvider)
    state_->topologyProvider = std::make_shared<DisplayTopologyProvider>(services_.displays);
  state_->routingStoreInUse = parameters.routingStore;
  calibration_ = State::makeCalibrationSessions(*this);

  // 3. The contact probe, the selection-menu probe and the object-menu continuation.
  State::adoptInteractionProbes(*this, parameters, systemInput);

  // 4. The foreground application and the application a touch is aimed at.
  State::adoptApplicationLookups(*this, parameters, systemInput);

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
  State::buildGestureOutput(*this, parameters, systemInput);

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
  State::buildDirectInteraction(*this, parameters);

  // 14.-15. The device layer and the capture mirror.
  State::buildDeviceLayer(*this, parameters, trustedAtStart);

  // 17. The recognizer callbacks.
  installRecognizerCallbacks();

  // 18. The system's announcements, the permission poll and the first display resolution.
  if (systemInput) {
    State::setupNotifications(*this, parameters.startHardware);
    State::startPermissionPolling(*this, parameters.startHardware);
    applyEagerSelectionSync();
  }
}

// Given, or with system input the standard ones over the standard collector, each probe on its
// own serial queue (without the accessibility and workspace ports there is nothing to ask, and
// without a rule for this system build nothing worth asking: no touch could be approved).
void HIDManager::State::adoptInteractionProbes(HIDManager& m, Parameters& parameters, bool systemInput) {
  const TouchInteractionRules& rules = parameters.interactionRules;
  const bool anyRule = !rules.verified.empty() || !rules.evaluation.empty() || !rules.verifiedSelectionMenus.empty() ||
                       !rules.evaluationSelectionMenus.empty();
  if (systemInput && m.services_.accessibility && m.services_.workspace && anyRule) {
    const TouchInteractionPlatform platform(m.services_.systemInfo);
    auto environment =
        std::make_shared<const AXTouchSurfaceCollector::Environment>(AXTouchSurfaceCollector::Environment::standard(
            m.services_.accessibility, m.services_.workspace, m.services_.clock, platform.systemBuild(),
            m.services_.mainQueue));
    if (!parameters.touchSurfaceProbe) {
      parameters.touchSurfaceProbe = TouchSurfaceProbe::create(
          TouchSurfaceProbe::standardHooks(environment, false, m.services_.clock, m.services_.mainQueue), nullptr,
          true);
    }
    // The selection-menu probe reads text selections too and keeps its results out of the log.
    if (!parameters.selectionMenuProbe) {
      parameters.selectionMenuProbe = TouchSurfaceProbe::create(
          TouchSurfaceProbe::standardHooks(environment, true, m.services_.clock, m.services_.mainQueue), nullptr,
          false);
    }
    if (!parameters.objectMenuContinuation) {
      auto continuation = std::make_shared<FileObjectMenuContinuation>(
          FileObjectMenuContinuation::standardServices(*environment, m.services_.workspace));
      parameters.objectMenuContinuation = [continuation](const TouchInteractionRequest& request,
                                                         std::shared_ptr<FileObjectMenuLease> lease,
                                                         std::function<void(FileObjectMenuOutcome)> completion) {
        continuation->begin(request, std::move(lease), std::move(completion));
      };
    }
  }
}

void HIDManager::State::adoptApplicationLookups(HIDManager& m, const Parameters& parameters, bool systemInput) {
  m.state_->interactionApplication = parameters.interactionApplication;
  if (!m.state_->interactionApplication) {
    if (systemInput && m.services_.workspace) {
      m.state_->interactionApplication = [workspace = m.services_.workspace] {
        return TouchSurfaceApplication::frontmost(*workspace);
      };
    } else {
      m.state_->interactionApplication = [] { return std::optional<TouchSurfaceApplication>(); };
    }
  }
  m.state_->interactionTargetApplication = parameters.interactionTargetApplication;
  if (!m.state_->interactionTargetApplication) {
    if (systemInput && m.services_.workspace && m.services_.accessibility) {
      m.state_->interactionTargetApplication = [workspace = m.services_.workspace,
                                                accessibility = m.services_.accessibility](
                                                   Point at, const TouchSurfaceApplication& foreground) {
        return TouchSurfaceTargetApplication::finderCandidate(at, foreground, *workspace, *accessibility);
      };
    } else {
      m.state_->interactionTargetApplication = [](Point, const TouchSurfaceApplication& foreground) {
        return foreground;
      };
    }
  }
}

void HIDManager::State::buildGestureOutput(HIDManager& m, const Parameters& parameters, bool systemInput) {
  // 11. The recognizer, timed through the action scheduler when there is one.
  m.state_->gestureActionScheduler = parameters.gestureActionScheduler;
  if (!m.state_->gestureActionScheduler && systemInput) {
    m.state_->gestureActionScheduler = std::make_shared<DispatchFlushScheduler>(m.services_.mainQueue);
  }
  auto clock = parameters.gestureClock;
  if (!clock) clock = [queue = m.services_.mainQueue] { return queue->now(); };
  const double doubleClickInterval = m.services_.inputPreferences ? m.services_.inputPreferences->doubleClickInterval()
                                                                  : GestureRecognizer::kDefaultDoubleClickInterval;
  m.gestureRecognizer_ =
      GestureRecognizer::create(*m.settings_, std::move(clock), m.state_->gestureActionScheduler, doubleClickInterval);

  // 12. The mouse sink: the given one unchanged, else one whose source carries the marker.
  m.state_->mouseSink = parameters.mouseSink;
  if (!m.state_->mouseSink) m.state_->mouseSink = std::make_shared<CGEventMouseSink>(m.services_.eventOutput);

  // 13. The injector, with the platform's front application and browser page probe.
  auto postGestureEvent = parameters.postGestureEvent;
  if (!postGestureEvent) {
    postGestureEvent = [output = m.services_.eventOutput](SynthEvent event) { output->post(std::move(event)); };
  }
  EventInjector::Services injectorServices{
      .output = m.services_.eventOutput,
      .mainQueue = m.services_.mainQueue,
      .clock = m.services_.clock,
      .inputPreferences = m.services_.inputPreferences,
      .displays = m.services_.displays,
      .workspace = m.services_.workspace,
      .accessibility = m.services_.accessibility,
      .pageProbeQueue = m.services_.pageProbeQueue,
  };
  m.eventInjector_ = EventInjector::create(*m.settings_, m.state_->mouseSink, std::move(postGestureEvent), systemInput,
                                           std::move(injectorServices));
}

void HIDManager::State::buildDeviceLayer(HIDManager& m, const Parameters& parameters, bool trustedAtStart) {
  // 14. The device layer may capture only with gestures on and Accessibility trusted at start.
  DeviceConnection::Ports ports;
  ports.hid = m.services_.hid;
  ports.mainQueue = m.services_.mainQueue;
  ports.clock = m.services_.clock;
  ports.registry = m.services_.usbRegistry;
  ports.http = m.services_.http;
  ports.downloadQueue = m.services_.downloadQueue;
  ports.environment = m.services_.environment;
  ports.appInfo = m.services_.appInfo;
  m.deviceConnection_ = DeviceConnection::create(parameters.learnedDeviceStore, parameters.startHardware,
                                                 m.gesturesEnabled_ && trustedAtStart, m.settings_, std::move(ports));
  m.deviceConnection_->setDelegate(m.weak_from_this());

  // 15. The capture mirror starts out equal to the device layer.
  m.deviceConnectionCaptureStateDidChange(*m.deviceConnection_);
}

// Every published property announces through objectWillChange_.
void HIDManager::State::forwardWillChange(HIDManager& m) {
  auto forward = [&m](const auto& property) {
    m.state_->willChangeForwarding.push_back(property.subscribeWillChange([&m] { m.objectWillChange_.emit(); }));
  };
  forward(m.isConnected_);
  forward(m.connectedDeviceName_);
  forward(m.isAccessibilityTrusted_);
  forward(m.hasDetectedTouchscreen_);
  forward(m.inputPermissionDenied_);
  forward(m.touchCapturePaused_);
  forward(m.hasReleasedCapture_);
  forward(m.releasedAfterModeTrial_);
  forward(m.releasedAfterUnconfirmedModeWrite_);
  forward(m.releasedForUnavailableTarget_);
  forward(m.isWatchingForTouchAfterRelease_);
  forward(m.isTargetDisplayUnavailable_);
  forward(m.usesDeviceScreenBindings_);
  forward(m.deviceBindingsNeedAttention_);
  forward(m.touchscreenScreenBindings_);
  forward(m.lastTouchedController_);
  forward(m.canRequestCapture_);
  forward(m.isChoosingTouchscreen_);
  forward(m.isCheckingTouchMode_);
  forward(m.canChooseReleasedTouchscreen_);
  forward(m.touchConnectionStatuses_);
  forward(m.pendingGuidedModeAttachment_);
  forward(m.deferredModeRetryAttachment_);
  forward(m.touchPoints_);
  forward(m.rawReportData_);
  forward(m.gestureStatus_);
  forward(m.isCalibrating_);
  forward(m.connectionMode_);
  forward(m.identifyUI_);
  forward(m.state_->experienceUndo);
  forward(m.state_->interactionPreferenceUndo);
  forward(m.state_->hasActiveTouchContacts);
  forward(m.state_->hasActiveCapturedTouch);
  for (auto& subscription : m.setupCheck_->forwardWillChange([&m] { m.objectWillChange_.emit(); })) {
    m.state_->willChangeForwarding.push_back(std::move(subscription));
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
std::unique_ptr<CalibrationSessions> HIDManager::State::makeCalibrationSessions(HIDManager& m) {
  CalibrationSessions::Host host{
      .assertOnMainThread = [&m] { m.assertOnMainThread(); },
      .touchscreenConnected = [&m] { return m.isConnected_.get(); },
      .setupCheckRunning = [&m] { return m.setupCheck_->wizardActive().get(); },
      .capturePaused = [&m] { return m.touchCapturePaused_.get(); },
      .modeTrialInProgress = [&m] { return m.hasModeTrialInProgress(); },
      .trustedInputAllowed = [&m] { return m.isAccessibilityTrusted_.get() && !m.inputPermissionRetry_.blocksCapture; },
      .inDiagnosticsMode = [&m] { return m.connectionMode_.get() == ConnectionMode::diagnostics; },
      .touchSequenceActive = [&m] { return m.hasActiveTouchSequence(); },
      .sourceRoutingEnabled = [&m] { return m.sourceRoutingEnabled(); },
      .sourceRoute = [&m](DeviceConnectionToken controller,
                          const DisplayTopology& topology) { return m.sourceRoute(controller, topology); },
      .refreshPointerTarget = [&m](const DisplayTopology& topology) { return m.refreshPointerTarget(topology); },
      .usableSharedSelection = [&m](const DisplayTopology& topology) { return m.usableSharedSelection(topology); },
      .currentTopology = [&m] { return m.currentTopology(); },
      .withRouting = [&m](const std::function<bool(MonitorRoutingCoordinator&)>& body) { return m.withRouting(body); },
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
  return std::make_unique<CalibrationSessions>(std::move(host), m.isCalibrating_, m.settings_);
}

}  // namespace orvelo
