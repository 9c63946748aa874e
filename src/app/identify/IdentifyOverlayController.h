#pragma once
// One Identify Display session on screen: a full-screen letter over every usable candidate
// display (click-through, never focused) and the "Identify Display" control panel, which lists
// the candidates and confirms or cancels. The session watches for anything that makes its prompt
// stale (the screens changing, a later Identify publication) and drives the presentation
// lifecycle so that confirming, cancelling, closing and display changes never act twice: the
// coordinator is asked to cancel at most once, `onFinished` is told exactly once, after the
// windows went.
//
// Escape belongs to the control panel window only: other windows of the application keep their
// own Escape while a session is open.
//
// Main thread only. The coordinator outlives the controller. Every callback holds the controller
// weakly and does nothing once it is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/identify/IdentifyViews.h"
#include "app/UiCoordinator.h"
#include "app/WindowSystem.h"
#include "monitorrouting/IdentifyPresentationLifecycle.h"

namespace orvelo {

class IdentifyOverlayController final : public std::enable_shared_from_this<IdentifyOverlayController> {
 public:
  using CloseReason = IdentifyPresentationLifecycle::CloseReason;
  // The token and the completion message.
  using OnFinished = std::function<void(std::uint64_t, std::optional<std::string>)>;

  static constexpr std::string_view kStaleTopologyMessage =
      "The connected displays changed. Choose Identify Display again to see their current letters.";
  static constexpr std::string_view kTerminalMessage =
      "Identify ended before a display could be confirmed. Reconnect or try again.";
  static constexpr std::string_view kRetryMessage =
      "That selection couldn't be applied. Pick the highlighted display and confirm again.";
  // Points between the control panel and the top-right corner of its display.
  static constexpr double kPanelInset = 24;

  // Reads the prompt's candidate rows from the coordinator; nothing is shown before present().
  static std::shared_ptr<IdentifyOverlayController> make(IdentifyPrompt prompt, UiCoordinator& coordinator,
                                                         std::shared_ptr<WindowSystem> windows, OnFinished onFinished);
  IdentifyOverlayController(IdentifyPrompt prompt, UiCoordinator& coordinator, std::shared_ptr<WindowSystem> windows,
                            OnFinished onFinished);
  IdentifyOverlayController(const IdentifyOverlayController&) = delete;
  IdentifyOverlayController& operator=(const IdentifyOverlayController&) = delete;

  // Opens the letters and the control panel and starts watching.
  void present();
  // The control panel's Confirm.
  void confirm();
  void close(CloseReason reason);

  std::uint64_t token() const { return token_; }
  IdentifyPresentationLifecycle::Phase phase() const { return lifecycle_.phase(); }
  const std::shared_ptr<IdentifyControlPanelModel>& panelModel() const { return panelModel_; }
  const std::vector<std::shared_ptr<WindowHandle>>& flashWindows() const { return flashWindows_; }
  const std::shared_ptr<WindowHandle>& controlWindow() const { return controlWindow_; }

 private:
  void noteInvalidation();
  void closeIfPromptInvalid();
  void teardownResources();
  std::shared_ptr<WindowHandle> makeControlWindow();
  void makeFlashWindows();

  std::uint64_t token_;
  IdentifyPrompt prompt_;
  UiCoordinator& coordinator_;
  std::shared_ptr<WindowSystem> windows_;
  OnFinished onFinished_;
  IdentifyPresentationLifecycle lifecycle_;
  std::shared_ptr<IdentifyControlPanelModel> panelModel_;
  std::optional<std::string> completionMessage_;
  std::vector<std::shared_ptr<WindowHandle>> flashWindows_;
  std::shared_ptr<WindowHandle> controlWindow_;
  Subscription escapeWatch_;
  Subscription willCloseWatch_;
  Subscription screensWatch_;
  Subscription identifyUIWatch_;
};

}  // namespace orvelo
