/*
 * Binds the gesture block of the advanced settings to TouchSettings. Switches and pickers write
 * their settings directly, while the sliders go through SettingsSlider actions that also mark the
 * preset Custom. Fixed tables of switches and choices supply titles and stored texts, and the
 * pickers map between stored text and index by linear search. show refreshes the automatic zoom
 * status and subscribes to application activations; redraw redraws the visible rows and compares
 * the nine switches and the three-finger mode with their last drawn values; hide drops the
 * subscription and hides every row.
 */
#include "app/settings/GestureSettingsTab.h"

#include <algorithm>

#include "output/GestureRouter.h"
#include "ports/Workspace.h"
#include "settings/TouchExperience.h"

namespace orvelo {

void markCustom(TouchSettings& settings) {
  // Compares the active preset name with each TouchPreset entry's text; a match becomes the custom
  // name, and a name outside the table stays unchanged.
  for (const auto& [preset, name] : EnumText<TouchPreset>::entries) {
    if (settings.activePreset() == name) {
      settings.setActivePreset(std::string(kLegacyPresetCustom));
      return;
    }
  }
}

namespace {

// The order of these tables fixes the order of watchedValues' nine switch slots: four paired, then
// rotation, then four lower.
const std::array<std::array<GestureSettingsTab::Switch, 2>, 2> kPairedSwitches{{
    {{{"Tap", &TouchSettings::enableTap}, {"Drag", &TouchSettings::enableDrag}}},
    {{{"Scroll", &TouchSettings::enableScroll}, {"Pinch/Zoom", &TouchSettings::enablePinch}}},
}};
const GestureSettingsTab::Switch kRotationSwitch{"Rotation", &TouchSettings::enableRotate};
const std::array<GestureSettingsTab::Switch, 4> kLowerSwitches{{
    {"Two-finger tap (right-click)", &TouchSettings::enableTwoFingerTap},
    {"Two-finger swipe (back / forward)", &TouchSettings::enableTwoFingerSwipe},
    {"Double tap", &TouchSettings::enableDoubleTap},
    {"Four-finger swipe (workspaces / window overview)", &TouchSettings::enableFourFingerSwipe},
}};
// title is what the picker shows and stored is the text kept in magnifyBackendMode; only the first
// entry's stored text enables the status line.
constexpr std::array<GestureSettingsTab::Choice, 3> kZoomChoices{{
    {"Automatic", "Auto"},
    {"Keyboard Shortcuts", "Keyboard Shortcuts"},
    {"Scroll Wheel", "Scroll Wheel (Universal)"},
}};
constexpr std::array<GestureSettingsTab::Choice, 3> kThreeFingerChoices{{
    {"Swipe navigation", "swipe"},
    {"Window drag", "drag"},
    {"Off", "off"},
}};

// Gives the short picker title for the status line, so native gives "Scroll Wheel"; a value
// outside the enum gives an empty view.
std::string_view zoomShortName(MagnifyBackendMode mode) {
  switch (mode) {
    case MagnifyBackendMode::automatic:
      return kZoomChoices[0].title;
    case MagnifyBackendMode::keyboard:
      return kZoomChoices[1].title;
    case MagnifyBackendMode::native:
      return kZoomChoices[2].title;
  }
  return {};
}

// Searches the stored text linearly, so "drag" in the three-finger choices gives 1; an unmatched
// text gives nullopt and the picker shows no selection.
template <std::size_t N>
std::optional<std::size_t> choiceIndex(const std::array<GestureSettingsTab::Choice, N>& choices, std::string_view stored) {
  for (std::size_t index = 0; index < N; ++index) {
    if (choices[index].stored == stored) return index;
  }
  return std::nullopt;
}

// A slider bound to a plain number setting.
SettingsSlider plainSlider(SettingsSliderSpec spec, TouchSettings& settings, Setting<double> TouchSettings::*setting) {
  // Reads and writes the Setting member directly, unlike feelSlider's accessor pair; both mark
  // Custom through their third action.
  return SettingsSlider(
      spec, [&settings, setting] { return (settings.*setting).get(); },
      [&settings, setting](double value) { (settings.*setting).set(value); }, [&settings] { markCustom(settings); });
}

// A slider bound to one of the touch-feel values of the experience record.
SettingsSlider feelSlider(SettingsSliderSpec spec, TouchSettings& settings, double (TouchSettings::*read)() const,
                          void (TouchSettings::*write)(double)) {
  return SettingsSlider(
      spec, [&settings, read] { return (settings.*read)(); },
      [&settings, write](double value) { (settings.*write)(value); }, [&settings] { markCustom(settings); });
}

}  // namespace

const std::array<std::array<GestureSettingsTab::Switch, 2>, 2>& GestureSettingsTab::pairedSwitches() { return kPairedSwitches; }
const GestureSettingsTab::Switch& GestureSettingsTab::rotationSwitch() { return kRotationSwitch; }
const std::array<GestureSettingsTab::Switch, 4>& GestureSettingsTab::lowerSwitches() { return kLowerSwitches; }
const std::array<GestureSettingsTab::Choice, 3>& GestureSettingsTab::zoomChoices() { return kZoomChoices; }
const std::array<GestureSettingsTab::Choice, 3>& GestureSettingsTab::threeFingerChoices() { return kThreeFingerChoices; }

GestureSettingsTab::GestureSettingsTab(TouchSettings& settings, std::shared_ptr<Workspace> workspace)
    : settings_(settings), workspace_(std::move(workspace)) {
  using S = TouchSettings;
  // The first push must be the zoom step: zoomStep() reads front() and sensitivitySliders() skips
  // it.
  sliders_.push_back(feelSlider({"Zoom step", 0.01, 0.15, 0.01, "", 2}, settings, &S::magnifyStep, &S::setMagnifyStep));
  sliders_.push_back(feelSlider({"Tap movement", 5, 30, 1, "px", 0}, settings, &S::tapMaxMovement, &S::setTapMaxMovement));
  sliders_.push_back(feelSlider({"Tap duration", 0.1, 0.5, 0.01, "s", 2}, settings, &S::tapMaxTime, &S::setTapMaxTime));
  sliders_.push_back(feelSlider({"Drag threshold", 4, 30, 1, "px", 0}, settings, &S::dragThreshold, &S::setDragThreshold));
  sliders_.push_back(
      feelSlider({"Scroll threshold", 2, 15, 0.5, "px", 1}, settings, &S::scrollThreshold, &S::setScrollThreshold));
  sliders_.push_back(
      feelSlider({"Pinch threshold", 1, 10, 0.5, "px", 1}, settings, &S::pinchThreshold, &S::setPinchThreshold));
  // These two bind plain settings rather than accessor pairs.
  sliders_.push_back(plainSlider({"3-finger swipe", 20, 80, 5, "px", 0}, settings, &S::threeSwipeThreshold));
  sliders_.push_back(plainSlider({"4-finger swipe", 15, 50, 5, "px", 0}, settings, &S::fourSwipeThreshold));
}

void GestureSettingsTab::updateAutoStatus() {
  // Without a workspace the name is "Unknown", the category other and there is no bundle ID; the
  // backend is still decided from the settings.
  const auto front = workspace_ ? workspace_->frontmostApplication() : std::nullopt;
  currentAppName_ = workspace_ ? AppCategoryDetector::currentAppName(*workspace_) : "Unknown";
  currentCategory_ = workspace_ ? AppCategoryDetector::current(*workspace_) : AppCategory::other;
  std::optional<std::string_view> bundleID;
  // A bundle ID is passed to the router only when the front application has one.
  if (front && front->bundleIdentifier) bundleID = *front->bundleIdentifier;
  // A temporary router is made only to ask which backend the automatic mode would pick here.
  effectiveBackend_ = GestureRouter(settings_).magnifyBackendMode(currentCategory_, bundleID);
}

bool GestureSettingsTab::showsAutoStatus() const {
  // Pinch must be on as well, since the status sits among the pinch rows.
  return showsPinchRows() && settings_.magnifyBackendMode.get() == kZoomChoices[0].stored;
}

GestureSettingsTab::AutoStatus GestureSettingsTab::autoStatus() const {
  // Green only for the native backend; the text joins app name, category and short method name
  // with " · ", so native ends in " · Scroll Wheel".
  return {.green = effectiveBackend_ == MagnifyBackendMode::native,
          .text = currentAppName_ + " · " + std::string(toString(currentCategory_)) + " · " +
                  std::string(zoomShortName(effectiveBackend_))};
}

std::optional<std::size_t> GestureSettingsTab::selectedZoomChoice() const {
  return choiceIndex(kZoomChoices, settings_.magnifyBackendMode.get());
}

std::optional<std::size_t> GestureSettingsTab::selectedThreeFingerChoice() const {
  return choiceIndex(kThreeFingerChoices, settings_.threeFingerMode.get());
}

void GestureSettingsTab::chooseZoom(std::size_t index) {
  // An index past the table is ignored; index 2 stores "Scroll Wheel (Universal)".
  if (index < kZoomChoices.size()) settings_.magnifyBackendMode.set(std::string(kZoomChoices[index].stored));
}

void GestureSettingsTab::chooseThreeFinger(std::size_t index) {
  if (index < kThreeFingerChoices.size()) settings_.threeFingerMode.set(std::string(kThreeFingerChoices[index].stored));
}

std::vector<SettingsSlider*> GestureSettingsTab::sensitivitySliders() {
  std::vector<SettingsSlider*> rows;
  // Starts after the zoom step, giving the seven rows from tap movement to 4-finger swipe.
  for (auto it = sliders_.begin() + 1; it != sliders_.end(); ++it) rows.push_back(&*it);
  return rows;
}

GestureSettingsTab::Watched GestureSettingsTab::watchedValues() const {
  Watched values;
  std::size_t index = 0;
  for (const auto& pair : kPairedSwitches) {
    // index runs 0 to 3 here, 4 for rotation and 5 to 8 for the lower switches, filling all nine
    // slots of Watched.
    for (const auto& entry : pair) values.switches[index++] = (settings_.*entry.setting).get();
  }
  values.switches[index++] = (settings_.*kRotationSwitch.setting).get();
  for (const auto& entry : kLowerSwitches) values.switches[index++] = (settings_.*entry.setting).get();
  values.threeFingerMode = settings_.threeFingerMode.get();
  return values;
}

void GestureSettingsTab::show() {
  updateAutoStatus();
  // The handler refreshes the status and then notifies the view; the assignment replaces any
  // earlier subscription held in activations_.
  activations_ = workspace_ ? workspace_->subscribeApplicationActivation([this] {
    updateAutoStatus();
    if (onStatusChange_) onStatusChange_();
  }) : Subscription();
  // Ends with a full redraw so the rows appear with current values.
  redraw();
}

void GestureSettingsTab::redraw() {
  // With pinch off, the zoom step row is hidden rather than drawn.
  if (showsPinchRows()) {
    zoomStep().redraw();
  } else {
    zoomStep().hide();
  }
  for (auto* row : sensitivitySliders()) row->redraw();
  // The watch covers the switches and the three-finger mode but not the zoom method; any change
  // since the last redraw marks Custom once.
  if (watched_.redraw(watchedValues())) markCustom(settings_);
}

void GestureSettingsTab::hide() {
  // An empty Subscription replaces the activation one; watched_ and every slider, zoom step
  // included, are hidden.
  activations_ = Subscription();
  watched_.hide();
  for (auto& row : sliders_) row.hide();
}

}  // namespace orvelo
