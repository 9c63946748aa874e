/*
 * Builds the application's long-lived objects and runs two reviews on the main queue. The first
 * decides whether the first-run permission window shows; the second decides whether the setup
 * wizard opens by itself for an attachment. make() subscribes to the coordinator's status, and
 * each change to a review's inputs posts that review to a later turn through a weak hold. Both
 * reviews return at once until applicationDidFinishLaunching sets finishedLaunching_. The
 * onboarding window and the permission it shows are tracked together, and only that window's close
 * completes onboarding.
 */
#include "app/AppDelegate.h"

#include <algorithm>
#include <utility>

#include "ports/NullUpdaterBackend.h"
#include "routing/DisplayTopologyProvider.h"
#include "routing/MonitorMappingStore.h"

namespace orvelo {
namespace {

// The inputs of the first-run decision.
bool firstRunInputsChanged(const CoordinatorStatus& before, const CoordinatorStatus& after) {
  // These four fields are exactly what reviewInitialTouchSetup passes to
  // InitialTouchSetup::decide. A new input added there must also be added here, or changes to it
  // will not trigger a review.
  return before.connection.hasDetectedTouchscreen != after.connection.hasDetectedTouchscreen ||
         before.permissions.inputPermissionDenied != after.permissions.inputPermissionDenied ||
         before.permissions.accessibilityTrusted != after.permissions.accessibilityTrusted ||
         before.capture.paused != after.capture.paused;
}

// What the automatic setup looks at: the rows, the Identify state (new on every publication),
// calibration and the attachment waiting for a guided mode decision.
bool automaticSetupInputsChanged(const CoordinatorStatus& before, const CoordinatorStatus& after) {
  // The rows feed both the wizard choice and the pruning of automaticallyPromptedAttachments_.
  return before.connection.rows != after.connection.rows || before.routing.identify != after.routing.identify ||
         before.calibration.active != after.calibration.active ||
         before.connection.pendingGuidedModeAttachment != after.connection.pendingGuidedModeAttachment;
}

}  // namespace

// defaults_ reads environment_ in its initializer, which works only because environment_ is
// declared first. Reordering the members would make it read an unconstructed value.
AppDelegate::AppDelegate(Passkey, Environment environment)
    : environment_(std::move(environment)),
      defaults_(environment_.defaults ? *environment_.defaults : KeyValueStore::standard()) {
  const auto& services = environment_.services;
  settings_ = std::make_shared<TouchSettings>(defaults_);
  learnedDeviceStore_ = LearnedDeviceStore::open(environment_.appSupportDirectory, services.mainQueue, services.clock);
  loginItemManager_ = std::make_unique<LoginItemManager>(services.loginItems);
  // Without a given backend a NullUpdaterBackend is used; true starts the backend at once.
  updater_ = AppUpdater::make(services.updater ? services.updater : std::make_shared<NullUpdaterBackend>(),
                              services.mainQueue, true);
  topologyProvider_ = std::make_shared<DisplayTopologyProvider>(services.displays);
  topologyProvider_->useConfirmedTouchDisplayModels(defaults_);
  // The display pairings sit beside the learned devices when those were given a place.
  std::shared_ptr<MappingStore> routingStore;
  // Without an app support directory, routingStore stays empty and HIDManager receives a null
  // store.
  if (environment_.appSupportDirectory) routingStore = MonitorMappingStore::create(environment_.appSupportDirectory);
  hidManager_ = HIDManager::create(settings_, learnedDeviceStore_, true, true, services, topologyProvider_,
                                   std::move(routingStore));
  // Filling the default here lets reviewAutomaticDisplaySetup call the function without checking
  // it.
  if (!environment_.automaticDisplaySetupAttachment) {
    environment_.automaticDisplaySetupAttachment = [](HIDManager& manager) {
      return manager.setupCheck().automaticDisplaySetupAttachment();
    };
  }
}

// subscribe() relies on weak_from_this, which is empty until a shared_ptr owns the object. That is
// why creation goes through make and the Passkey rather than subscribing in the constructor.
std::shared_ptr<AppDelegate> AppDelegate::make(Environment environment) {
  auto delegate = std::make_shared<AppDelegate>(Passkey{}, std::move(environment));
  delegate->subscribe();
  return delegate;
}

AppDelegate::~AppDelegate() = default;

// The returned function only posts. If the delegate is destroyed before that turn runs, the review
// is skipped.
std::function<void()> AppDelegate::onMainQueue(void (AppDelegate::*review)()) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto queue = environment_.services.mainQueue;
  return [weak, queue, review] {
    queue->post([weak, review] {
      if (const auto self = weak.lock()) (self.get()->*review)();
    });
  };
}

void AppDelegate::subscribe() {
  // Each review runs on the next main-queue turn after a change of one of its inputs, and once
  // at the start; the inputs are compared in the status delivered, so none is kept here.
  const auto initial = onMainQueue(&AppDelegate::reviewBoth);
  const auto automatic = onMainQueue(&AppDelegate::reviewAutomaticDisplaySetup);
  // One status change can post both reviews. reviewBoth also reruns the automatic review, since an
  // open first-run window blocks it.
  bag_.push_back(hidManager_->subscribeStatus(
      [initial, automatic](const CoordinatorStatus& before, const CoordinatorStatus& after) {
        if (firstRunInputsChanged(before, after)) initial();
        if (automaticSetupInputsChanged(before, after)) automatic();
      }));
  // These start-up posts return early until launching finishes; applicationDidFinishLaunching then
  // runs both reviews itself.
  initial();
  automatic();
}

void AppDelegate::applicationDidFinishLaunching() {
  hidManager_->refreshCompatibilityCatalog();
  finishedLaunching_ = true;
  reviewInitialTouchSetup();
  reviewAutomaticDisplaySetup();
}

void AppDelegate::applicationWillTerminate() {
  hidManager_->setTouchCapturePaused(true);
  (void)defaults_.flush();
}

void AppDelegate::reviewBoth() {
  reviewInitialTouchSetup();
  reviewAutomaticDisplaySetup();
}

void AppDelegate::reviewInitialTouchSetup() {
  if (!finishedLaunching_) return;
  // Once the key is set, this review never acts again for this user's defaults.
  if (defaults_.boolForKey(kOnboardingCompletedKey)) return;
  const auto& status = hidManager_->status();
  const auto decision =
      InitialTouchSetup::decide(status.capture.paused, status.connection.hasDetectedTouchscreen,
                                status.permissions.inputPermissionDenied, status.permissions.accessibilityTrusted);
  switch (decision.kind()) {
    // On request, the window is shown or updated. On ready, completion is recorded before the
    // window closes. On wait, the window closes without recording, so it returns if the decision
    // becomes request again.
    case InitialTouchSetup::Kind::request:
      showOnboarding(*decision.permission());
      return;
    case InitialTouchSetup::Kind::ready:
      (void)defaults_.set(kOnboardingCompletedKey, PlistValue(true));
      closeOnboarding();
      return;
    case InitialTouchSetup::Kind::wait:
      closeOnboarding();
      return;
  }
}

void AppDelegate::closeOnboarding() {
  // Forget the window before it closes, so its close does not count as the user's dismissal.
  const auto window = std::exchange(onboardingWindow_, std::nullopt);
  onboardingPermission_.reset();
  if (window) environment_.presenter->closeWindow(*window);
}

void AppDelegate::showOnboarding(TouchSetupPermission permission) {
  auto& presenter = *environment_.presenter;
  // An open window is reused: it is updated only when the permission differs, otherwise nothing
  // happens.
  if (onboardingWindow_) {
    if (onboardingPermission_ != permission) {
      presenter.updateOnboarding(*onboardingWindow_, permission);
      onboardingPermission_ = permission;
    }
    return;
  }
  // "Set Up Later" closes exactly this window, if the presenter is still there.
  auto window = std::make_shared<std::optional<ShellWindowID>>();
  std::weak_ptr<ShellPresenter> weakPresenter = environment_.presenter;
  OnboardingView view{permission, [weakPresenter, window] {
                        const auto presenterNow = weakPresenter.lock();
                        if (presenterNow && *window) presenterNow->closeWindow(**window);
                      }};
  *window = presenter.showOnboarding(std::move(view), weak_from_this());
  onboardingWindow_ = *window;
  onboardingPermission_ = permission;
}

void AppDelegate::windowWillClose(ShellWindowID window) {
  // A close of any other window, or of one closeOnboarding already forgot, changes nothing.
  if (onboardingWindow_ != window) return;
  (void)defaults_.set(kOnboardingCompletedKey, PlistValue(true));
  onboardingWindow_.reset();
  onboardingPermission_.reset();
  logger_.info("Onboarding dismissed");
}

void AppDelegate::reviewAutomaticDisplaySetup() {
  const auto& rows = hidManager_->status().connection.rows;
  // Pruning runs before the launch and window gates, so an attachment that leaves and returns can
  // be prompted again.
  std::erase_if(automaticallyPromptedAttachments_, [&rows](const Uuid& id) {
    return std::none_of(rows.begin(), rows.end(), [&id](const TouchConnectionStatus& row) { return row.id == id; });
  });
  if (!finishedLaunching_ || onboardingWindow_) return;
  const auto attachment = environment_.automaticDisplaySetupAttachment(*hidManager_);
  if (!attachment || automaticallyPromptedAttachments_.contains(*attachment)) return;
  const auto& presenter = *environment_.presenter;
  if (presenter.isIdentifyFlowOpen() || presenter.isSetupWindowOpen()) return;
  environment_.presenter->presentWizardAutomatically(*hidManager_, *attachment);
  // The attachment is remembered only if the wizard actually became active. Otherwise a later
  // review may open it again.
  if (!hidManager_->setupCheck().wizardActive().get()) return;
  automaticallyPromptedAttachments_.insert(*attachment);
  logger_.info("Automatic touchscreen setup opened");
}

}  // namespace orvelo
