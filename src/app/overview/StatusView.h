#pragma once
// The Overview page: one status card (headline, the connections, guidance, the last report of
// the setup window, the single connection's details, at most one next step, and a support report
// when one helps), the touch experience block, and a footer with Help, Check for Updates and
// Quit, under the update checker's startup error when it has one. A toolkit-free model: the page
// widget draws card() and footer() and forwards presses. Decisions are the coordinator's; the
// page reads the state the panel last drew and opens windows only through their presenters.
//
// Its own state: the setup window's last report (setupMessage) and the preset block's sentence.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panel/ContentView.h"
#include "app/overview/ExperiencePresetPicker.h"
#include "app/overview/OverviewStatus.h"
#include "app/panel/TouchConnectionStatusList.h"

namespace orvelo {

// One control of the card's action slot.
struct OverviewAction {
  enum class Kind {
    openPermissionSettings,  // of `permission`
    touchCheck,
    cancelSelection,
    requestCapture,
    showSettings,
  };
  Kind kind = Kind::showSettings;
  std::string_view label{};
  bool enabled = true;
  // Bordered; otherwise the default style in the caption font.
  bool bordered = true;
  std::optional<TouchSetupPermission> permission{};

  friend bool operator==(const OverviewAction&, const OverviewAction&) = default;
};

struct StatusCard {
  static constexpr std::string_view kConnectedSymbol = "display";
  static constexpr std::string_view kDisconnectedSymbol = "cable.connector";
  static constexpr std::string_view kUnnamedDevice = "Touchscreen";
  static constexpr std::string_view kReviewSupportReport = "Review Support Report…";

  // The details of the only connection.
  struct Single {
    // Its own title, once it saw three or more contacts and the headline says something else.
    std::optional<std::string> title{};
    std::vector<std::string_view> evidence{};
    bool showsRecoveryNote = false;
    friend bool operator==(const Single&, const Single&) = default;
  };

  std::string_view symbol{};
  std::string headline{};
  // Two or more connections: every row; else, while connected, the device's name.
  std::vector<TouchConnectionStatusRow> rows{};
  std::optional<std::string> deviceLine{};
  // Hidden while the setup window is open and no permission is missing.
  std::optional<std::string_view> guidance{};
  std::optional<std::string> setupMessage{};
  std::optional<Single> single{};
  // Empty, one control, or (when nothing else applies) up to two.
  std::vector<OverviewAction> actions{};
  bool offersSupportReport = false;
};

struct StatusFooter {
  static constexpr std::string_view kHelp = "Help";
  static constexpr std::string_view kCheckForUpdates = "Check for Updates";
  static constexpr std::string_view kQuit = "Quit";
  bool canCheckForUpdates = false;
  // False without an update source: no button at all, Help says where updates come from.
  bool offersUpdateChecks = true;
  std::optional<std::string> startupError{};
};

class StatusView : public std::enable_shared_from_this<StatusView> {
 public:
  static std::shared_ptr<StatusView> make(ContentView& root);

  // The labels of the slot's controls.
  static constexpr std::string_view kShowTouchCheck = "Show Touch Check";
  static constexpr std::string_view kCheckTouchInput = "Check Touch Input…";
  static constexpr std::string_view kCancelSelection = "Cancel Selection";
  static constexpr std::string_view kReconnectForBasicTouch = "Reconnect for Basic Touch";
  static constexpr std::string_view kTryTouchCapture = "Try Touch Capture";
  static constexpr std::string_view kScreenSettings = "Screen & connection settings";

  // Reads the state the panel drew last.
  OverviewStatus status() const { return OverviewStatus(root_.drawnState(), root_.coordinator()); }
  StatusCard card() const;
  std::vector<OverviewAction> actionSlot() const;
  StatusFooter footer() const;
  // Null without settings.
  ExperiencePresetPicker* picker() { return picker_ ? &*picker_ : nullptr; }
  const std::optional<std::string>& setupMessage() const { return setupMessage_; }

  // The panel drew a new state.
  void observe();
  // The page is shown again (the panel reopened, or the user came back from Settings): like a
  // page built afresh, it starts without the setup window's last report or a preset refusal.
  void pageAppeared();
  void perform(const OverviewAction& action);
  void reviewSupportReport();
  void showHelp();
  void checkForUpdates();
  void quit();

  // Heard when the page's own state changed outside a press (the setup window reported).
  std::function<void()> onChange;

  struct Passkey {};
  StatusView(Passkey, ContentView& root);

 private:
  void startTouchCheck();
  std::optional<OverviewAction> firstAction() const;
  StatusCard::Single single(const TouchConnectionStatus& status, std::string_view headline) const;

  ContentView& root_;
  std::optional<ExperiencePresetPicker> picker_;
  std::optional<std::string> setupMessage_;
};

}  // namespace orvelo
