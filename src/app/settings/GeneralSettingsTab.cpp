/*
 * Backs the general Settings form. It builds four tuning sliders and the gesture block over the
 * shared touch settings, redraws them from the coordinator state the panel last drew, and answers
 * the login item, support report, device history and profile export actions. Each action first
 * checks the service it needs in services_ and does nothing when that service is absent, so a form
 * without settings has no sliders and no gesture block. redraw keeps drawn_ and advancedShown_ in
 * step, so the gesture block's show and hide run only when the advanced group changes between
 * shown and hidden. Profile export hands the file write to a worker queue and brings any failure
 * back to the main queue.
 */
#include "app/settings/GeneralSettingsTab.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <span>

#include "app/LoginItemManager.h"
#include "app/support/SupportReportPresenter.h"
#include "app/WindowSystem.h"
#include "foundation/Files.h"
#include "foundation/MainQueue.h"
#include "foundation/SerialQueue.h"
#include "knowledge/LearnedDeviceStore.h"
#include "knowledge/ProfileExporter.h"

namespace orvelo {
namespace {

// The exported profile is meant to be shared; it holds nothing private.
constexpr mode_t kProfileFileMode = 0644;

// Upper-case hexadecimal without leading zeros.
std::string deviceIdHex(std::int64_t value) {
  // 32 characters hold any int64 in base 16, which needs at most 16 digits and a sign; to_chars
  // writes lowercase, so 10176 becomes "27c0" here and "27C0" after the upper-casing below.
  std::array<char, 32> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, 16).ptr;
  std::string text(buffer.data(), end);
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// A slider bound to one of the touch-feel values, marking the preset "Custom" on change.
SettingsSlider tuningSlider(SettingsSliderSpec spec, TouchSettings& settings, double (TouchSettings::*read)() const,
                            void (TouchSettings::*write)(double)) {
  // The lambdas hold settings by reference, so the settings object must outlive the returned
  // slider.
  return SettingsSlider(
      spec, [&settings, read] { return (settings.*read)(); },
      [&settings, write](double value) { (settings.*write)(value); }, [&settings] { orvelo::markCustom(settings); });
}

void showExportFailed(WindowSystem& windows, const std::string& description) {
  // The alert has no parent window and a single OK button, and the button pressed is ignored, so
  // it only informs.
  windows.showAlert(nullptr,
                    {.title = std::string(GeneralSettingsTab::kExportFailedTitle),
                     .message = description,
                     .buttons = {std::string(GeneralSettingsTab::kAlertButton)}},
                    [](std::optional<std::size_t>) {});
}

}  // namespace

GeneralSettingsTab::GeneralSettingsTab(UiCoordinator& coordinator, PanelServices services)
    : coordinator_(coordinator), services_(std::move(services)), drawn_(coordinator.status()) {
  // Without settings nothing is built: sliders_ stays empty and gestures_ stays null, which is why
  // redraw returns before touching either.
  if (!services_.settings) return;
  auto& settings = *services_.settings;
  using S = TouchSettings;
  // The push order fixes the indices the accessors read: 0 is scroll speed, 1 decay, 2 smoothing
  // and 3 min pinch delta.
  sliders_.push_back(
      tuningSlider({"Scroll speed", 0.5, 10, 0.5, "×", 1}, settings, &S::scrollMultiplier, &S::setScrollMultiplier));
  sliders_.push_back(tuningSlider({"Decay", 0.8, 0.99, 0.01, "", 2}, settings, &S::momentumDecay, &S::setMomentumDecay));
  sliders_.push_back(tuningSlider({"EMA smoothing (α)", 0.1, 0.9, 0.05, "", 2}, settings, &S::emaAlpha, &S::setEmaAlpha));
  sliders_.push_back(
      tuningSlider({"Min pinch delta", 0.001, 0.01, 0.001, "", 3}, settings, &S::magnifyDeltaMin, &S::setMagnifyDeltaMin));
  // The gesture block binds the same settings object and the workspace, which may be null.
  gestures_ = std::make_unique<GestureSettingsTab>(settings, services_.workspace);
}

void GeneralSettingsTab::redraw(const CoordinatorStatus& state, bool advancedShown) {
  // drawn_ is stored before the settings check, so later presses act on this state even when
  // nothing is drawn.
  drawn_ = state;
  if (!services_.settings) return;
  // Rows are hidden only on the change from shown to hidden; repeated hidden redraws do nothing
  // more.
  if (!advancedShown) {
    if (advancedShown_) {
      for (auto& row : sliders_) row.hide();
      momentumShown_.hide();
      gestures_->hide();
    }
    advancedShown_ = false;
    return;
  }
  // cameOnScreen is true on the first shown redraw after a hidden one, so the gesture block gets
  // show, which subscribes to activations, once and plain redraws after that.
  const bool cameOnScreen = !advancedShown_;
  advancedShown_ = true;
  scrollSpeed().redraw();
  // A momentum switch change seen since the last redraw counts as a hand tuning change and marks
  // the preset Custom.
  if (momentumShown_.redraw(momentum())) markCustom();
  // Decay applies only while momentum is on, so its row leaves the screen when momentum is
  // switched off.
  if (showsDecay()) {
    decay().redraw();
  } else {
    decay().hide();
  }
  smoothing().redraw();
  minPinchDelta().redraw();
  if (cameOnScreen) {
    gestures_->show();
  } else {
    gestures_->redraw();
  }
}

// Reuses the last drawn state, so hiding changes nothing but advancedShown_ and the rows.
void GeneralSettingsTab::hide() { redraw(drawn_, false); }

// Reads as off when there is no settings object.
bool GeneralSettingsTab::momentum() const { return services_.settings && services_.settings->enableMomentum(); }

void GeneralSettingsTab::setMomentum(bool on) {
  if (services_.settings) services_.settings->setEnableMomentum(on);
}

InteractionRecoveryControls GeneralSettingsTab::interactionControls() {
  // The flags are read when the controls are built; the host rebuilds them to pick up later
  // changes.
  const auto settings = services_.settings;
  return {
      .classic = settings && settings->prefersClassicTouchInteraction(),
      .protectedRecord = settings && settings->hasProtectedInteractionPreference(),
      .canChange = drawn_.tuning.canChangeTouchInteraction,
      .canUndo = drawn_.tuning.canUndoTouchInteraction,
      // The opposite of the mode in force when pressed, not when drawn.
      .change =
          [this] {
            if (services_.settings) (void)coordinator_.useClassicTouchInteraction(!services_.settings->prefersClassicTouchInteraction());
          },
      .undo = [this] { (void)coordinator_.undoTouchInteractionChange(); },
  };
}

void GeneralSettingsTab::markCustom() {
  // Forwards to the free markCustom, and does nothing without settings.
  if (services_.settings) orvelo::markCustom(*services_.settings);
}

// ---- Launch at Login ----

GeneralSettingsTab::LoginItemRows GeneralSettingsTab::loginItemRows() const {
  if (!services_.loginItems) return {};
  using Status = LoginItemService::Status;
  // A pending approval counts as on: enabled and requiresApproval both turn the switch on, and
  // only requiresApproval also shows the approval text with its button.
  const auto status = services_.loginItems->status().get();
  return {.switchOn = status == Status::enabled || status == Status::requiresApproval,
          .showsApproval = status == Status::requiresApproval,
          .error = services_.loginItems->errorMessage().get()};
}

void GeneralSettingsTab::setLaunchAtLogin(bool on) {
  if (services_.loginItems) services_.loginItems->setEnabled(on);
}

void GeneralSettingsTab::refreshLoginItem() {
  if (services_.loginItems) services_.loginItems->refreshStatus();
}

void GeneralSettingsTab::openLoginItems() {
  if (services_.loginItems) services_.loginItems->openSettings();
}

// ---- Support & diagnostics ----

void GeneralSettingsTab::reviewSupportReport() {
  if (!services_.supportReports) return;
  // A fresh package is built on each press from the coordinator's current state.
  auto report = coordinator_.makeSupportPackage();
  // Without a presenting-window provider, nullptr is passed as the window.
  services_.supportReports->present(std::move(report), services_.rawSampleSource,
                                    services_.presentingWindow ? services_.presentingWindow() : nullptr);
}

std::optional<LearnedDevice> GeneralSettingsTab::exportableDevice() const {
  // Needs both a primary device in the drawn setup check and the learned device store.
  if (!drawn_.setupCheck.primaryDeviceID || !services_.learnedDevices) return std::nullopt;
  for (const auto& device : services_.learnedDevices->devices()) {
    // Matches on vendor and product ID only; when several learned devices share them, the first in
    // the store's order wins.
    if (device.vendorID == drawn_.setupCheck.primaryDeviceID->vendorID && device.productID == drawn_.setupCheck.primaryDeviceID->productID) {
      return device;
    }
  }
  return std::nullopt;
}

std::string GeneralSettingsTab::devicesTitle() const {
  // Counts every learned device, so three give "Device History (3 seen)"; no store gives 0.
  const auto count = services_.learnedDevices ? services_.learnedDevices->devices().size() : 0;
  return "Device History (" + std::to_string(count) + " seen)";
}

std::vector<GeneralSettingsTab::DeviceRow> GeneralSettingsTab::deviceRows() const {
  std::vector<DeviceRow> rows;
  if (!services_.learnedDevices) return rows;
  for (const auto& device : services_.learnedDevices->devices()) {
    // Vendor 10176 and product 2137 give the identifiers "0x27C0:0x859".
    rows.push_back({.id = device.id(),
                    .name = device.name,
                    .identifiers = "0x" + deviceIdHex(device.vendorID) + ":0x" + deviceIdHex(device.productID),
                    .slots = "slots " + std::to_string(device.contactSlotCount),
                    .maxX = "maxX " + std::to_string(device.maxX),
                    .maxY = "maxY " + std::to_string(device.maxY),
                    .firstSeen = device.firstSeen});
  }
  return rows;
}

void GeneralSettingsTab::exportProfile(const LearnedDevice& device) {
  if (!services_.windows) return;
  const auto profile = ProfileExporter::buildProfile(device, std::nullopt, std::nullopt, std::string(kProfileNotes));
  auto json = ProfileExporter::exportJSON(profile);
  // A failed JSON export ends here with the alert, and no save dialog opens.
  if (!json) {
    showExportFailed(*services_.windows, "The profile holds text that is not valid UTF-8.");
    return;
  }
  const SaveDialogSpec spec{.title = std::string(kExportSaveTitle),
                            .suggestedName = ProfileExporter::suggestedFileName(device.vendorID, device.productID),
                            .extension = "json"};
  services_.windows->showSaveDialog(
      nullptr, spec,
      // The window system keeps its dialogs' answers: held weakly, so no cycle keeps it alive.
      [windows = std::weak_ptr<WindowSystem>(services_.windows), queue = services_.mainQueue, worker = services_.fileWriteQueue,
       text = std::move(*json)](std::optional<std::filesystem::path> path) {
        // A cancelled dialog gives no path and ends silently; a missing queue also ends without
        // writing.
        if (!path || !queue || !worker) return;
        // The write stays off the main thread; a failure comes back to the main queue.
        worker->async([windows, queue, text, destination = *path] {
          // The text is viewed as raw bytes, then retyped to uint8_t for the write call's
          // signature.
          const auto bytes = std::as_bytes(std::span(text));
          auto written = files::writeFileAtomically(
              destination, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), kProfileFileMode);
          // Success is silent; only a failure posts back.
          if (written) return;
          // The alert is shown from the main queue, and the error message is moved into the posted
          // task.
          queue->post([windows, message = std::move(written.error().message)] {
            // If the window system is gone by then, the failure is dropped without an alert.
            if (const auto locked = windows.lock()) showExportFailed(*locked, message);
          });
        });
      });
}

// ---- View state ----

SettingsPageContext GeneralSettingsTab::context() const {
  // Service pointers are passed raw and may be null; view is the shared view state, so writes
  // through the context persist in this form.
  return {.coordinator = coordinator_,
          .state = drawn_,
          .settings = services_.settings.get(),
          .identify = services_.identify.get(),
          .setupWindows = services_.setupWindows.get(),
          .view = view_};
}

// Overwrites the display snapshot in the shared view state with the coordinator's current
// topology.
void GeneralSettingsTab::screensChanged() { view_->observedTopology = coordinator_.currentDisplayTopology(); }

}  // namespace orvelo
