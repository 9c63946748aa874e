#pragma once
// The support report window's content: the heading, the setup check's summary sentence when the
// report carries one, the privacy note, the report's text to read and select, and Close (Escape)
// and "Save Report…" (Return). With a sampler it also offers "Record Touch Sample…", which shows
// the raw touch sample screen in the window's place; leaving that screen rebuilds a report that
// has no setup-check outcome, and the rebuilt one is then shown and saved instead. A report from
// the setup check keeps its outcome and text.
//
// A value the presenter builds and the widget keeps; the actions hold the presenter and the
// window weakly and do nothing once either is gone. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/support/RawTouchSampleView.h"
#include "app/UiCoordinator.h"
#include "diagnostics/SupportDiagnosticPackage.h"

namespace orvelo {

// WindowSystem.h holds this view among its window contents.
class WindowSystem;

// The sentence that names how the setup check ended.
std::string_view touchCheckSummary(SupportDiagnosticPackage::TouchCheckOutcome outcome);

struct SupportReportView {
  static constexpr std::string_view kHeading = "Support report";
  static constexpr std::string_view kIntroduction =
      "Review the connection details below. Saving creates a ZIP with readable and structured copies.";
  static constexpr std::string_view kPrivacy =
      "The report excludes custom device names, serial numbers, touch coordinates and raw reports. It stays on this "
      "computer until you share it.";
  static constexpr std::string_view kPreviewLabel = "Report preview";
  static constexpr std::string_view kRecordSample = "Record Touch Sample…";
  static constexpr std::string_view kClose = "Close";
  static constexpr std::string_view kSave = "Save Report…";
  static constexpr double kMinimumWidth = 480;   // points
  static constexpr double kMinimumHeight = 360;  // points

  // The report's text when the window was filled.
  std::string preview;
  // Saves the report the window was opened with.
  std::function<void()> save;
  std::function<void()> close;
  std::optional<SupportDiagnosticPackage::TouchCheckOutcome> touchCheckOutcome;
  // Enables the raw touch sample screen.
  std::shared_ptr<UiCoordinator> sampler;
  // Where the raw sample screen opens its save dialog; weak, as the window system keeps the view.
  std::weak_ptr<WindowSystem> windows;
  // Saves a report rebuilt after a raw sample.
  std::function<void(const SupportDiagnosticPackage&)> saveUpdatedReport;
  // Rebuilds the report; only without an outcome and with a sampler.
  std::function<SupportDiagnosticPackage()> refreshReport;

  // View state.
  bool showRawSample = false;
  std::optional<SupportDiagnosticPackage> updatedReport;

  std::optional<std::string_view> summary() const;
  // The text the preview shows: the rebuilt report's, else the one the window was filled with.
  std::string shownText() const { return updatedReport ? updatedReport->renderText() : preview; }
  bool offersRawSample() const { return sampler != nullptr; }

  // "Record Touch Sample…".
  void recordTouchSample() {
    if (sampler) showRawSample = true;
  }
  // The raw sample screen for this window; `left` is its way back, which then calls
  // rawSampleClosed. None without a sampler.
  std::shared_ptr<RawTouchSampleView> makeRawSampleView(std::function<void()> left);
  // The raw sample screen was left: the report is rebuilt when it can be.
  void rawSampleClosed();
  // "Save Report…" and Return.
  void pressSave() const;
  // "Close" and Escape.
  void pressClose() const {
    if (close) close();
  }
};

}  // namespace orvelo
