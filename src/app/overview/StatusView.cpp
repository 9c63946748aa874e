/*
 * Builds the Overview page's status card, action slot and footer from the coordinator state the
 * root last drew, and carries out the presses the page widget forwards. card() takes the headline,
 * the guidance and the support-report offer from OverviewStatus, then adds rows or a device line
 * and the single connection's details. actionSlot() first tries firstAction's ordered rules, and
 * only when none matches does it build a group of up to two controls. The preset picker exists
 * once settings do, either at construction or on a later observe(). startTouchCheck clears
 * setupMessage_, and the setup window's later report is stored through a weak pointer and
 * announced through onChange.
 */
#include "app/overview/StatusView.h"

#include "app/AppUpdater.h"
#include "app/shell/OnboardingView.h"
#include "app/support/SupportReportPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"

namespace orvelo {
namespace {

// The first-run window's button for the same permission: the same action under the same name.
std::string_view permissionButton(TouchSetupPermission permission) {
  // Scans the first-run window's text sets in order, and the first set whose permission matches
  // supplies the label.
  for (const auto& texts : OnboardingView::texts()) {
    if (texts.permission == permission) return texts.primaryButton;
  }
  // If no text set matches, the action gets an empty label.
  return {};
}

}  // namespace

// The view is always owned by a shared_ptr because startTouchCheck takes weak_from_this. For an
// object that no shared_ptr owns, that weak pointer is empty, and the setup window's report would
// then be dropped.
std::shared_ptr<StatusView> StatusView::make(ContentView& root) { return std::make_shared<StatusView>(Passkey{}, root); }

StatusView::StatusView(Passkey, ContentView& root) : root_(root) {
  // Without settings the picker stays empty, and observe() tries again.
  if (const auto& settings = root_.services().settings) picker_.emplace(root_.coordinator(), *settings);
}

StatusCard::Single StatusView::single(const TouchConnectionStatus& status, std::string_view headline) const {
  // A connection's own recovery note is shown only while OverviewStatus does not already report
  // waiting for mode recovery.
  StatusCard::Single details{.title = std::nullopt,
                             .evidence = touchGestureEvidence(status),
                             .showsRecoveryNote = status.modeRecoveryPending && !this->status().waitingForModeRecovery()};
  // Three or more contacts give a count title, for example 4 gives "4 simultaneous contacts
  // observed". It is kept only when it differs from the card's headline.
  if (status.maximumObservedContacts && *status.maximumObservedContacts >= 3) {
    auto own = title(status);
    if (own != headline) details.title = std::move(own);
  }
  return details;
}

StatusCard StatusView::card() const {
  const auto& state = root_.drawnState();
  const auto overview = status();
  StatusCard card{
      .symbol = state.connection.isConnected ? StatusCard::kConnectedSymbol : StatusCard::kDisconnectedSymbol,
      .headline = overview.title(),
  };
  const auto& statuses = state.connection.rows;
  // Two or more connections get rows, and a single connected one gets a device line. With no
  // statuses and no connection, the card has neither.
  if (statuses.size() >= 2) {
    card.rows = touchConnectionStatusRows(statuses);
  } else if (state.connection.isConnected) {
    card.deviceLine = state.connection.connectedDeviceName.value_or(std::string(StatusCard::kUnnamedDevice));
  }
  // Guidance is hidden while the setup check is active, unless a permission is still required.
  if (!state.setupCheck.active || state.permissions.required) card.guidance = overview.guidance();
  card.setupMessage = setupMessage_;
  // Only exactly one status gets the single-connection details, so the card never shows rows and
  // details together.
  if (statuses.size() == 1) card.single = single(statuses.front(), card.headline);
  card.actions = actionSlot();
  card.offersSupportReport = overview.shouldOfferSupportReport();
  return card;
}

// The rules are ordered and the first match wins: a missing permission, then an open setup check,
// then a deferred mode retry, then an ongoing touchscreen choice, then a released capture. The
// touch check controls are disabled while calibration runs.
std::optional<OverviewAction> StatusView::firstAction() const {
  using K = OverviewAction::Kind;
  const auto& s = root_.drawnState();
  if (!s.capture.paused && s.permissions.required) {
    return OverviewAction{.kind = K::openPermissionSettings,
                          .label = permissionButton(*s.permissions.required),
                          .permission = s.permissions.required};
  }
  if (s.setupCheck.active) return OverviewAction{.kind = K::touchCheck, .label = kShowTouchCheck, .enabled = !s.calibration.active};
  // A deferred mode retry also needs the coordinator to say a touch setup can be offered right
  // now.
  if (!s.capture.paused && s.connection.deferredModeRetryAttachment && root_.coordinator().canOfferTouchSetup()) {
    return OverviewAction{.kind = K::touchCheck, .label = kCheckTouchInput, .enabled = !s.calibration.active};
  }
  if (s.capture.choosingTouchscreen) return OverviewAction{.kind = K::cancelSelection, .label = kCancelSelection};
  if (!s.capture.paused && s.capture.releases.has(CaptureRelease::released) && s.capture.canRequest &&
      (!s.capture.watchingForTouchAfterRelease || s.capture.canChooseReleasedTouchscreen)) {
    // For example, a trial release with two rows still gets "Try Touch Capture". Only a trial
    // release with a single row gets the reconnect label.
    const bool reconnect = s.capture.releases.has(CaptureRelease::modeTrial) && s.connection.rows.size() == 1;
    return OverviewAction{.kind = K::requestCapture, .label = reconnect ? kReconnectForBasicTouch : kTryTouchCapture};
  }
  return std::nullopt;
}

std::vector<OverviewAction> StatusView::actionSlot() const {
  using K = OverviewAction::Kind;
  // A first action replaces the whole slot.
  if (auto first = firstAction()) return {*first};
  const auto& s = root_.drawnState();
  const auto overview = status();
  // While capture is paused or waiting for a display, the slot is empty.
  if (s.capture.paused || overview.isWaitingForDisplayBeforeCapture()) return {};
  std::vector<OverviewAction> group;
  // The slot holds at most two controls: a touch check or the settings link, then a borderless
  // capture request.
  if (overview.canCheckTouchFromOverview()) {
    group.push_back({.kind = K::touchCheck, .label = kCheckTouchInput, .enabled = !s.calibration.active});
  } else if (!overview.shouldOfferSupportReport() && (s.connection.isConnected || s.connection.hasDetectedTouchscreen)) {
    // With a support report offered, its own button is the next step.
    group.push_back({.kind = K::showSettings, .label = kScreenSettings});
  }
  if (overview.isWatchingForFirstTouch() && s.capture.canRequest) {
    group.push_back({.kind = K::requestCapture, .label = kTryTouchCapture, .bordered = false});
  }
  return group;
}

StatusFooter StatusView::footer() const {
  const auto& updater = root_.services().updater;
  // Without an updater, the footer keeps StatusFooter's defaults.
  if (!updater) return {};
  return {.canCheckForUpdates = updater->canCheckForUpdates().get(),
          .offersUpdateChecks = updater->hasUpdateSource().get(),
          .startupError = updater->startupErrorDescription().get()};
}

void StatusView::pageAppeared() {
  // Clears the setup window's last report and the picker's message, so a reshown page matches a
  // fresh one.
  setupMessage_.reset();
  if (picker_) picker_->forgetMessage();
}

void StatusView::observe() {
  // Builds the picker lazily, for settings that arrive after construction.
  if (!picker_) {
    if (const auto& settings = root_.services().settings) picker_.emplace(root_.coordinator(), *settings);
  }
  if (picker_) picker_->observe(root_.drawnState());
}

void StatusView::perform(const OverviewAction& action) {
  // A disabled control does nothing, for example a touch check while calibrating.
  if (!action.enabled) return;
  switch (action.kind) {
    case OverviewAction::Kind::openPermissionSettings:
      // This needs both the permission and the handler; if either is missing, the press is
      // ignored.
      if (action.permission && root_.services().openPermissionSettings) {
        root_.services().openPermissionSettings(*action.permission);
      }
      return;
    case OverviewAction::Kind::touchCheck:
      startTouchCheck();
      return;
    case OverviewAction::Kind::cancelSelection:
      root_.coordinator().cancelTouchCaptureSelection();
      return;
    case OverviewAction::Kind::requestCapture:
      root_.coordinator().requestTouchCapture();
      return;
    case OverviewAction::Kind::showSettings:
      root_.showSettings();
      return;
  }
}

void StatusView::startTouchCheck() {
  // The old report is cleared even when no window can open below.
  setupMessage_.reset();
  const auto& services = root_.services();
  if (!services.setupWindows || !services.identify) return;
  // The window may report after this page is gone (the panel rebuilt): then nothing is kept.
  std::weak_ptr<StatusView> weak = weak_from_this();
  services.setupWindows->presentWizard(root_.coordinator(), *services.identify, false,
                                       [weak](const std::optional<std::string>& message) {
                                         const auto self = weak.lock();
                                         if (!self) return;
                                         // A report with no message clears the stored one.
                                         self->setupMessage_ = message;
                                         if (self->onChange) self->onChange();
                                       });
}

void StatusView::reviewSupportReport() {
  const auto& services = root_.services();
  if (!services.supportReports) return;
  // Each press builds a fresh support package.
  auto package = root_.coordinator().makeSupportPackage();
  // Without a presentingWindow provider, the presenter gets a null window.
  services.supportReports->present(std::move(package), services.rawSampleSource,
                                   services.presentingWindow ? services.presentingWindow() : nullptr);
}

void StatusView::showHelp() {
  if (root_.services().showHelp) root_.services().showHelp();
}

void StatusView::checkForUpdates() {
  if (const auto& updater = root_.services().updater) updater->checkForUpdates();
}

void StatusView::quit() {
  if (root_.services().quit) root_.services().quit();
}

}  // namespace orvelo
