#pragma once
// The application's composition root. It builds the long-lived objects in a fixed order and owns
// them for the life of the process: the settings on the user defaults, the learned-device store
// at its default place, launch at login, the updater, and the coordinator with the hardware and
// gestures on. It decides when the first-run permission window shows, opens the setup wizard on
// its own once per newly attached touchscreen that needs it, and hands every touchscreen back to
// the system when the application quits. It keeps no copy of the coordinator's status.
//
// Every subscription delivers on a later main-queue turn and holds the delegate weakly (the
// coordinator it owns holds the subscriptions, so a strong hold would keep both alive for good).
// Nothing happens before applicationDidFinishLaunching: both reviews return at once until then.
//
// Main thread only; created through make().

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/AppUpdater.h"
#include "app/LoginItemManager.h"
#include "app/shell/ShellPresenter.h"
#include "coordinator/HIDManager.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "knowledge/LearnedDeviceStore.h"
#include "ports/SystemServices.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class DisplayTopologyProvider;

class AppDelegate final : public ShellWindowDelegate, public std::enable_shared_from_this<AppDelegate> {
 public:
  // True once the user has finished or dismissed the first-run window; never set back.
  static constexpr std::string_view kOnboardingCompletedKey = "onboardingCompleted";

  struct Environment {
    SystemServices services;
    // The standard user defaults; none: KeyValueStore::standard().
    std::optional<KeyValueStore> defaults;
    // Where the learned-device store lives; none: its default place.
    std::optional<std::filesystem::path> appSupportDirectory;
    std::shared_ptr<ShellPresenter> presenter;  // required
    // The attachment the setup wizard would open for on its own; empty: the coordinator's answer.
    std::function<std::optional<Uuid>(HIDManager&)> automaticDisplaySetupAttachment;
  };

  // Start-up, in order: settings, learned-device store, login item, updater (started), the
  // display memory, the coordinator (hardware and gestures on), then the four subscriptions.
  static std::shared_ptr<AppDelegate> make(Environment environment);

  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  const std::shared_ptr<TouchSettings>& settings() const { return settings_; }
  const std::shared_ptr<LearnedDeviceStore>& learnedDeviceStore() const { return learnedDeviceStore_; }
  const std::shared_ptr<HIDManager>& hidManager() const { return hidManager_; }
  // The process's one reader of the current displays, remembering confirmed display models in
  // the user defaults.
  const std::shared_ptr<DisplayTopologyProvider>& topologyProvider() const { return topologyProvider_; }
  LoginItemManager& loginItemManager() { return *loginItemManager_; }
  const std::shared_ptr<AppUpdater>& updater() const { return updater_; }

  // Starts the catalog refresh, marks launching finished, then runs the first-run review and
  // the automatic setup review, in that order.
  void applicationDidFinishLaunching();
  // Pauses touch capture, which releases every captured touchscreen back to the system, and
  // writes the user defaults out.
  void applicationWillTerminate();
  // Only the open first-run window counts: its close by the user or by "Set Up Later" completes
  // onboarding for good. A window the first-run review closes is forgotten before it closes.
  void windowWillClose(ShellWindowID window) override;

  struct Passkey {};
  AppDelegate(Passkey, Environment environment);

 private:
  void subscribe();
  // Posts `review` to the next main-queue turn, holding the delegate weakly.
  std::function<void()> onMainQueue(void (AppDelegate::*review)());
  void reviewBoth();
  void reviewInitialTouchSetup();
  void reviewAutomaticDisplaySetup();
  void showOnboarding(TouchSetupPermission permission);
  void closeOnboarding();

  Environment environment_;
  KeyValueStore defaults_;
  std::shared_ptr<TouchSettings> settings_;
  std::shared_ptr<LearnedDeviceStore> learnedDeviceStore_;
  std::unique_ptr<LoginItemManager> loginItemManager_;
  std::shared_ptr<AppUpdater> updater_;
  std::shared_ptr<DisplayTopologyProvider> topologyProvider_;
  std::shared_ptr<HIDManager> hidManager_;
  std::vector<Subscription> bag_;
  // The open first-run window and the permission it asks for.
  std::optional<ShellWindowID> onboardingWindow_;
  std::optional<TouchSetupPermission> onboardingPermission_;
  // Attachments the wizard was already opened for; forgotten once they leave the status rows.
  std::unordered_set<Uuid> automaticallyPromptedAttachments_;
  bool finishedLaunching_ = false;
  Logger logger_{"AppDelegate"};
};

}  // namespace orvelo
