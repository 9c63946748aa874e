// The texts the windows show are written for this desktop: none names another desktop, its keys
// or its places, which would send a user looking for things that do not exist here.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppUpdater.h"
#include "app/panel/ContentView.h"
#include "app/overview/ExperiencePresetPicker.h"
#include "app/settings/GeneralSettingsTab.h"
#include "app/settings/GestureSettingsTab.h"
#include "app/shell/HelpView.h"
#include "app/settings/InteractionRecoveryControls.h"
#include "app/shell/OnboardingView.h"
#include "app/permissions/PermissionHelpView.h"
#include "app/overview/OverviewStatus.h"
#include "app/support/RawTouchSampleView.h"
#include "app/support/SupportReportPresenter.h"
#include "app/support/SupportReportView.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "app/panel/TouchConnectionStatusList.h"
#include "platform/linux/UdevAccessRules.h"

namespace orvelo {
namespace {

// Every text of the views' tables, each with where it comes from.
std::vector<std::pair<std::string, std::string_view>> userVisibleTexts() {
  // Each pair holds a label saying where the text appears, used only in failure messages, and the
  // text itself. The fixed table entries come first, and the loops below add the texts that depend
  // on state or on an enum value.
  std::vector<std::pair<std::string, std::string_view>> texts = {
      {"help title", HelpView::kWindowTitle},
      {"help reference title", HelpView::kGestureReferenceTitle},
      {"help reference introduction", HelpView::kGestureReferenceIntroduction},
      {"setup title", OnboardingView::kWindowTitle},
      {"setup later button", OnboardingView::kLaterButton},
      {"updater startup error", AppUpdater::kStartupErrorDescription},
      {"panel title", ContentView::kTitle},
      {"panel subtitle", ContentView::kSubtitle},
      {"panel page", ContentView::kOverviewPage},
      {"panel page", ContentView::kSettingsPage},
      {"panel bottom bar", ContentViewBottomBar::kProductName},
  };
  // Both states of the capture control are built because its title and tooltip change with paused,
  // and every wording it can show must pass.
  for (const bool paused : {false, true}) {
    const TouchCaptureControl control{.paused = paused};
    texts.emplace_back("capture control", control.title());
    texts.emplace_back("capture control tooltip", control.toolTip());
  }
  // Help sections are taken for both panel places because HelpView produces its sections per
  // place, so a text that appears under only one place is still checked.
  for (const auto place : {HelpView::PanelPlace::trayIcon, HelpView::PanelPlace::window}) {
    for (const auto& section : HelpView{.panel = place}.sections()) {
      texts.emplace_back("help heading", section.heading);
      // Each paragraph is labelled with its section heading, so a failure points to the section
      // that holds it.
      for (const auto paragraph : section.paragraphs) texts.emplace_back("help: " + std::string(section.heading), paragraph);
    }
  }
  for (const auto& row : HelpView::gestureRows()) {
    texts.emplace_back("gesture row", row.fingers);
    texts.emplace_back("gesture row", row.description);
  }
  for (const auto& row : OnboardingView::texts()) {
    for (const auto text : {row.title, row.body, row.primaryButton}) texts.emplace_back("setup window", text);
  }
  for (const auto text : {SupportReportView::kHeading, SupportReportView::kIntroduction, SupportReportView::kPrivacy,
                          SupportReportPresenter::kSaveTitle, SupportReportPresenter::kSaveMessage}) {
    texts.emplace_back("support report", text);
  }
  // Every outcome value from zero up to touchControllerDisconnected inclusive is cast back to the
  // enum, so each summary the touch check can show is collected.
  for (int outcome = 0; outcome <= static_cast<int>(SupportDiagnosticPackage::TouchCheckOutcome::touchControllerDisconnected);
       ++outcome) {
    texts.emplace_back("touch check summary",
                       touchCheckSummary(static_cast<SupportDiagnosticPackage::TouchCheckOutcome>(outcome)));
  }
  for (const auto text : {RawTouchSampleView::kExplanation, RawTouchSampleView::kRetention, RawTouchSampleView::kUnavailable,
                          RawTouchSampleView::kRecording, RawTouchSampleView::kSaveFailed}) {
    texts.emplace_back("touch sample", text);
  }
  for (const auto text : {TouchSetupWizardTexts::kAccessibilityPermission, TouchSetupWizardTexts::kInputMonitoringPermission,
                          TouchSetupWizardTexts::kIntroRetry, TouchSetupWizardTexts::kRestartRetry}) {
    texts.emplace_back("setup wizard", text);
  }
  for (const auto permission : {TouchSetupPermission::accessibility, TouchSetupPermission::inputMonitoring}) {
    // The wizard is set to the intro step with each permission in turn, so the button title for
    // each permission is collected.
    const TouchSetupWizardTexts wizard{.wizardStep = TouchSetupWizardStep::Kind::intro, .touchSetupPermission = permission};
    texts.emplace_back("setup wizard button", *wizard.permissionButton());
  }
  // ---- Overview page ----
  for (const auto text : OverviewStatus::fixedTitles()) texts.emplace_back("overview headline", text);
  for (const auto text : OverviewStatus::guidanceTexts()) texts.emplace_back("overview guidance", text);
  for (const auto route : {TouchConnectionStatus::OutputRoute::waitingForDisplay,
                           TouchConnectionStatus::OutputRoute::releasedAfterDisplayLoss,
                           TouchConnectionStatus::OutputRoute::releasedAfterInputChange}) {
    texts.emplace_back("connection route", *routeLine(route));
  }
  // The routed status has scroll, zoom and the four-finger swipe all marked, so
  // touchGestureEvidence has each of these gestures to report.
  TouchConnectionStatus routed;
  routed.outputRoute = TouchConnectionStatus::OutputRoute::routed;
  routed.scrollSubmitted = true;
  routed.zoomSubmitted = true;
  routed.fourFingerSwipeRecognized = true;
  for (const auto line : touchGestureEvidence(routed)) texts.emplace_back("gesture evidence", line);
  texts.emplace_back("recovery note", TouchModeRecoveryNote::kText);
  texts.emplace_back("connection row", TouchConnectionStatusRow::kLiftSentence);
  for (const auto text : {ExperiencePresetPicker::kFinishCalibration, ExperiencePresetPicker::kFinishTouchCheck,
                          ExperiencePresetPicker::kWaitForCheck, ExperiencePresetPicker::kFinishTouch,
                          ExperiencePresetPicker::kNewerVersionNote, ExperiencePresetPicker::kUndoShortcut}) {
    texts.emplace_back("experience presets", text);
  }

  for (const auto text : {PermissionHelpView::kWindowTitle, PermissionHelpView::kAllowed, PermissionHelpView::kMissing,
                          PermissionHelpView::kApplyNote, PermissionHelpView::kTerminalNote, PermissionHelpView::kApply}) {
    texts.emplace_back("allow access", text);
  }
  // Help texts come from two touchscreen rules and the uinput rule. The two touchscreen rules
  // differ in bus type and in whether an interface number is given, so the grant and next-step
  // wording of each kind is checked.
  static const std::array<AccessRuleHelp, 3> kRules = {
      touchscreenRuleHelp("Panel", {.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0}),
      touchscreenRuleHelp("Panel", {.busType = 0x18, .vendorID = 0x04f3, .productID = 0x2494}), uinputRuleHelp()};
  for (const auto& rule : kRules) {
    texts.emplace_back("allow access rule", rule.grants);
    texts.emplace_back("allow access rule", rule.nextStep);
  }

  // ---- Settings page ----
  for (const auto text : {GeneralSettingsTab::kApprovalText, GeneralSettingsTab::kOpenLoginItemsButton,
                          GeneralSettingsTab::kLaunchAtLoginSwitch, GestureSettingsTab::kAutoCaption,
                          GestureSettingsTab::kSwipeCaption, InteractionRecoveryControls::kExplanation,
                          InteractionRecoveryControls::kProtectedNote}) {
    texts.emplace_back("settings page", text);
  }
  // Paired switches are nested, so each entry of each pair adds its title.
  for (const auto& pair : GestureSettingsTab::pairedSwitches()) {
    for (const auto& entry : pair) texts.emplace_back("gesture switch", entry.title);
  }
  for (const auto& entry : GestureSettingsTab::lowerSwitches()) texts.emplace_back("gesture switch", entry.title);
  return texts;
}

// Whether `word` stands in `text` as a word of its own ("Mac", not "Machine"); a key symbol
// counts wherever it stands ("\u2318Z").
bool containsWord(std::string_view text, std::string_view word) {
  // The cast to unsigned char keeps the bytes of multibyte UTF-8 sequences from reaching isalpha
  // as negative values. In the default C locale such bytes are not letters, so they count as
  // boundaries.
  const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  const bool boundedBefore = isLetter(word.front());
  const bool boundedAfter = isLetter(word.back());
  // The search restarts at at + 1, so every occurrence is tried and a first hit inside a longer
  // word cannot hide a later standalone one. For "Machine" and "Mac", the only hit is at 0 and is
  // followed by 'h', a letter, so the result is false.
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    // A hit counts only when both sides pass. In "a Mac." the hit at 2 has a space before it and a
    // full stop after it, so startsWord and endsWord are both true.
    const bool startsWord = !boundedBefore || at == 0 || !isLetter(text[at - 1]);
    const bool endsWord = !boundedAfter || end == text.size() || !isLetter(text[end]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

TEST(UserVisibleWording, NoViewTextNamesAnotherDesktop) {
  // Matching is a case-sensitive byte search, so only these exact spellings are caught.
  constexpr std::array<std::string_view, 11> kForeign = {"macOS",           "Mac",              "\u2318", "\u2325",
                                                         "menu bar",        "System Settings",  "Input Monitoring",
                                                         "Mission Control", "Exposé",           "Spaces",
                                                         "trackpad"};
  for (const auto& [where, text] : userVisibleTexts()) {
    // Each text is checked against each word, and a failure reports the label, the word and the
    // full text.
    for (const auto word : kForeign) EXPECT_FALSE(containsWord(text, word)) << where << " names " << word << ": " << text;
  }
  // These lines test containsWord itself: a phrase of several words, a symbol glued to a letter, a
  // word followed by punctuation, and a word inside a longer word.
  EXPECT_TRUE(containsWord("Open System Settings", "System Settings"));
  EXPECT_TRUE(containsWord("\u2318Z undoes", "\u2318"));
  EXPECT_TRUE(containsWord("a Mac.", "Mac"));
  EXPECT_FALSE(containsWord("Machine", "Mac"));
}

}  // namespace
}  // namespace orvelo
