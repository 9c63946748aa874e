#pragma once
// The one support report window of the application. The shell owns one presenter and hands it
// to whatever opens a report (the panel's pages, the setup wizard).
//
// present() hides the window it was opened from, then shows the report: in a new window (600 x
// 480 points, titled, closable, resizable, floating, centred on the screen of the window it was
// opened from or else of the key window, else on the primary screen), or in place in the window
// already open. While a sheet is on the window (the save dialog, an error alert, or the archive
// write that follows the dialog) a new report waits as the pending one, the last one replacing
// earlier ones, and is shown one main-queue turn after the sheet ended; a successful save closes
// the window and shows the pending report in a new one. The write runs off the main thread, so
// counting it as a sheet keeps a report that arrives meanwhile from being replaced and then
// closed by the save's success. A failed write leaves the window open under an alert with the
// error's message. Closing the window discards the sampler's raw touch sample and forgets all.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/support/SupportReportView.h"
#include "app/UiCoordinator.h"
#include "app/WindowSystem.h"
#include "diagnostics/SupportArchive.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class SupportReportPresenter : public std::enable_shared_from_this<SupportReportPresenter> {
 public:
  static constexpr std::string_view kWindowTitle = "Orvelo Support Report";
  static constexpr double kWidth = 600;   // points
  static constexpr double kHeight = 480;  // points
  static constexpr std::string_view kSaveTitle = "Save Support Report";
  static constexpr std::string_view kSaveMessage = "ZIP archive (.zip). The extension is added automatically.";
  static constexpr std::string_view kSuggestedName = "Orvelo-support.zip";
  static constexpr std::string_view kAlertButton = "OK";

  // Writes the report's archive at the path and answers on the main queue once; the real one is
  // the package's writeArchive.
  using ArchiveWriter =
      std::function<void(const SupportDiagnosticPackage&, const std::filesystem::path&, SupportArchiveCompletion)>;

  struct Pending {
    SupportDiagnosticPackage report;
    std::shared_ptr<UiCoordinator> sampler;
  };

  SupportReportPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<MainQueue> queue, ArchiveWriter writer);

  // Shows `report`; `sampler` offers the raw touch sample screen and `dismissing` is hidden first.
  void present(SupportDiagnosticPackage report, std::shared_ptr<UiCoordinator> sampler,
               std::shared_ptr<WindowHandle> dismissing);

  const std::shared_ptr<WindowHandle>& window() const { return window_; }
  std::shared_ptr<UiCoordinator> sampler() const { return sampler_.lock(); }
  const std::optional<Pending>& pendingReport() const { return pending_; }

 private:
  std::optional<WindowScreen> screenOf(const WindowHandle& window) const;
  void createWindow(const std::optional<WindowScreen>& screen);
  SupportReportView makeView(const SupportDiagnosticPackage& report, const std::shared_ptr<UiCoordinator>& sampler);
  bool hasSheet() const { return sheets_ > 0 || (window_ && window_->hasSheet()); }
  void save(SupportDiagnosticPackage report, const std::weak_ptr<WindowHandle>& window);
  void written(const SupportArchiveResult& result, const std::weak_ptr<WindowHandle>& window);
  // One of the presenter's sheets on `window` ended.
  void endSheet(const std::shared_ptr<WindowHandle>& window);
  void windowDidEndSheet();
  void windowWillClose();

  std::shared_ptr<WindowSystem> windows_;
  std::shared_ptr<MainQueue> queue_;
  ArchiveWriter writer_;
  std::shared_ptr<WindowHandle> window_;
  std::weak_ptr<UiCoordinator> sampler_;
  std::optional<Pending> pending_;
  // The presenter's own sheets on window_: a dialog or alert open, or an archive write running.
  int sheets_ = 0;
  std::vector<Subscription> windowSubscriptions_;
};

}  // namespace orvelo
