#include "app/AppDelegate.h"

#include <algorithm>
#include <utility>

#include "ports/NullUpdaterBackend.h"
#include "routing/DisplayTopologyProvider.h"
#include "routing/MonitorMappingStore.h"

namespace orvelo {
namespace {

// Calls `changed` on every write of `source`; with `removeDuplicates`, only on a write that
// differs from the last value seen (starting from the value at subscription).
template <class T>
Subscription observe(const Published<T>& source, bool removeDuplicates, std::function<void()> changed) {
  auto last = std::make_shared<T>(source.get());
  return source.subscribe([last, removeDuplicates, changed = std::move(changed)](const T& value) {
    if (removeDuplicates && value == *last) return;
    *last = value;
    changed();
  });
}

}  // namespace

AppDelegate::AppDelegate(Passkey, Environment environment)
    : environment_(std::move(environment)),
      defaults_(environment_.defaults ? *environment_.defaults : KeyValueStore::standard()) {
  const auto& services = environment_.services;
  settings_ = std::make_shared<TouchSettings>(defaults_);
  learnedDeviceStore_ = LearnedDeviceStore::open(environment_.appSupportDirectory, services.mainQueue, services.clock);
  loginItemManager_ = std::make_unique<LoginItemManager>(services.loginItems);
  updater_ = AppUpdater::make(services.updater ? services.updater : std::make_shared<NullUpdaterBackend>(),
                              services.mainQueue, true);
  topologyProvider_ = std::make_shared<DisplayTopologyProvider>(services.displays);
  topologyProvider_->useConfirmedTouchDisplayModels(defaults_);
  // The display pairings sit beside the learned devices when those were given a place.
  std::shared_ptr<MappingStore> routingStore;
  if (environment_.appSupportDirectory) routingStore = MonitorMappingStore::create(environment_.appSupportDirectory);
  hidManager_ = HIDManager::create(settings_, learnedDeviceStore_, true, true, services, topologyProvider_,
                                   std::move(routingStore));
  if (!environment_.automaticDisplaySetupAttachment) {
    environment_.automaticDisplaySetupAttachment = [](HIDManager& manager) {
      return manager.setupCheck().automaticDisplaySetupAttachment();
    };
  }
}

std::shared_ptr<AppDelegate> AppDelegate::make(Environment environment) {
  auto delegate = std::make_shared<AppDelegate>(Passkey{}, std::move(environment));
  delegate->subscribe();
  return delegate;
}

AppDelegate::~AppDelegate() = default;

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
  const auto& manager = *hidManager_;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto queue = environment_.services.mainQueue;
  // 1 and 2: mirror into the delegate's own flags, the current value first.
  const auto mirror = [&](const Published<bool>& source, Published<bool> AppDelegate::*target) {
    const auto assign = [weak, queue, target](bool value) {
      queue->post([weak, target, value] {
        if (const auto self = weak.lock()) (self.get()->*target).set(value);
      });
    };
    assign(source.get());
    bag_.push_back(source.subscribe(assign));
  };
  mirror(manager.isConnected(), &AppDelegate::isConnected_);
  mirror(manager.isCalibrating(), &AppDelegate::isCalibrating_);

  // 3: the first-run inputs, each without repeats; their latest values re-emitted on any change.
  const auto initial = onMainQueue(&AppDelegate::reviewBoth);
  bag_.push_back(observe(manager.hasDetectedTouchscreen(), true, initial));
  bag_.push_back(observe(manager.inputPermissionDenied(), true, initial));
  bag_.push_back(observe(manager.isAccessibilityTrusted(), true, initial));
  bag_.push_back(observe(manager.touchCapturePaused(), true, initial));
  initial();

  // 4: what the automatic setup looks at; the rows and the Identify state as published.
  const auto automatic = onMainQueue(&AppDelegate::reviewAutomaticDisplaySetup);
  bag_.push_back(observe(manager.touchConnectionStatuses(), false, automatic));
  bag_.push_back(observe(manager.identifyUI(), false, automatic));
  bag_.push_back(observe(manager.isCalibrating(), true, automatic));
  bag_.push_back(observe(manager.pendingGuidedModeAttachment(), true, automatic));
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
  if (defaults_.boolForKey(kOnboardingCompletedKey)) return;
  const auto& manager = *hidManager_;
  const auto decision =
      InitialTouchSetup::decide(manager.touchCapturePaused().get(), manager.hasDetectedTouchscreen().get(),
                                manager.inputPermissionDenied().get(), manager.isAccessibilityTrusted().get());
  switch (decision.kind()) {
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
  if (onboardingWindow_ != window) return;
  (void)defaults_.set(kOnboardingCompletedKey, PlistValue(true));
  onboardingWindow_.reset();
  onboardingPermission_.reset();
  logger_.info("Onboarding dismissed");
}

void AppDelegate::reviewAutomaticDisplaySetup() {
  const auto& rows = hidManager_->touchConnectionStatuses().get();
  std::erase_if(automaticallyPromptedAttachments_, [&rows](const Uuid& id) {
    return std::none_of(rows.begin(), rows.end(), [&id](const TouchConnectionStatus& row) { return row.id == id; });
  });
  if (!finishedLaunching_ || onboardingWindow_) return;
  const auto attachment = environment_.automaticDisplaySetupAttachment(*hidManager_);
  if (!attachment || automaticallyPromptedAttachments_.contains(*attachment)) return;
  const auto& presenter = *environment_.presenter;
  if (presenter.isIdentifyFlowOpen() || presenter.isSetupWindowOpen()) return;
  environment_.presenter->presentWizardAutomatically(*hidManager_, *attachment);
  if (!hidManager_->setupCheck().wizardActive().get()) return;
  automaticallyPromptedAttachments_.insert(*attachment);
  logger_.info("Automatic touchscreen setup opened");
}

}  // namespace orvelo
