/*
 * Runs one Identify Display session. Construction reads the prompt's candidate rows into the panel
 * model. present() opens a flash window per usable display and the control panel, then watches
 * Escape, window close, screen changes and Identify publications through weak callbacks.
 * Confirming and closing both pass through the presentation lifecycle, which decides whether each
 * step may happen now. Teardown drops the watches, closes the windows, then reports the token and
 * an optional completion message through `onFinished_`.
 */
#include "app/identify/IdentifyOverlayController.h"

#include <algorithm>
#include <utility>

#include "monitorrouting/IdentifyControlPanel.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

// present(), confirm() and close() call weak_from_this() or shared_from_this(), so the controller
// must be owned by a shared_ptr, as make() provides.
std::shared_ptr<IdentifyOverlayController> IdentifyOverlayController::make(IdentifyPrompt prompt,
                                                                           UiCoordinator& coordinator,
                                                                           std::shared_ptr<WindowSystem> windows,
                                                                           OnFinished onFinished) {
  return std::make_shared<IdentifyOverlayController>(std::move(prompt), coordinator, std::move(windows),
                                                     std::move(onFinished));
}

// `token_` is read from the `prompt` parameter before it is moved into `prompt_`; the later
// initializers use the member instead.
IdentifyOverlayController::IdentifyOverlayController(IdentifyPrompt prompt, UiCoordinator& coordinator,
                                                     std::shared_ptr<WindowSystem> windows, OnFinished onFinished)
    : token_(prompt.id),
      prompt_(std::move(prompt)),
      coordinator_(coordinator),
      windows_(std::move(windows)),
      onFinished_(std::move(onFinished)),
      lifecycle_(prompt_.id),
      panelModel_(std::make_shared<IdentifyControlPanelModel>(coordinator_.identifyCandidateModel(prompt_))) {}

void IdentifyOverlayController::makeFlashWindows() {
  const auto& rows = panelModel_->rows();
  for (const auto& row : rows) {
    // Rows whose frame is not a usable output frame get no flash window.
    if (!DisplayTopology::isUsableOutputFrame(row.appKitFrame)) continue;
    // Mirrored displays share a frame: only the eligible one flashes.
    const bool mirroredByEligible = !row.isEligible && std::ranges::any_of(rows, [&row](const auto& other) {
      return other.isEligible && other.appKitFrame == row.appKitFrame;
    });
    if (mirroredByEligible) continue;
    // Each flash window covers its display's standardized frame, cannot be closed or resized, and
    // floats.
    WindowSpec spec{.kind = WindowSpec::Kind::overlay,
                    .title = {},
                    .contentSize = row.appKitFrame.standardized().size,
                    .closable = false,
                    .resizable = false,
                    .floating = true,
                    .origin = row.appKitFrame.standardized().origin};
    flashWindows_.push_back(windows_->open(std::move(spec), IdentifyCandidateFlashView{row.label, row.displayName, row.isEligible}));
  }
}

// All windows exist before any watch is attached. Every watch holds the controller weakly, so
// callbacks arriving after it is gone do nothing.
void IdentifyOverlayController::present() {
  makeFlashWindows();
  controlWindow_ = makeControlWindow();
  std::weak_ptr<IdentifyOverlayController> weak = weak_from_this();
  // Escape of the control panel's own window only: the other windows keep theirs.
  escapeWatch_ = controlWindow_->onEscape([weak] {
    if (const auto self = weak.lock()) self->close(CloseReason::userCancel);
  });
  // Closing the control panel window by any means ends the session as an external close.
  willCloseWatch_ = controlWindow_->onWillClose([weak] {
    if (const auto self = weak.lock()) self->close(CloseReason::externalClose);
  });
  screensWatch_ = windows_->onScreensChanged([weak] {
    if (const auto self = weak.lock()) self->noteInvalidation();
  });
  identifyUIWatch_ = coordinator_.subscribeIdentifyUI([weak] {
    if (const auto self = weak.lock()) self->noteInvalidation();
  });
  // Flash windows are shown with `false`. Only the control window is shown with `true`, after the
  // application is activated.
  for (const auto& flash : flashWindows_) flash->show(false);
  windows_->activateApplication();
  controlWindow_->show(true);
}

std::shared_ptr<WindowHandle> IdentifyOverlayController::makeControlWindow() {
  std::weak_ptr<IdentifyOverlayController> weak = weak_from_this();
  IdentifyControlPanelView view{
      .model = panelModel_,
      .onConfirm = [weak] { if (const auto self = weak.lock()) self->confirm(); },
      .onCancel = [weak] { if (const auto self = weak.lock()) self->close(CloseReason::userCancel); },
  };
  const Size content{IdentifyControlPanelView::kWidth, IdentifyControlPanelView::kHeight};
  std::optional<Point> origin;
  const auto& rows = panelModel_->rows();
  const auto eligible = std::ranges::find_if(rows, &IdentifyCandidateModel::Row::isEligible);
  // The panel goes to the top-right of the first eligible display. Its title-bar height is added
  // because the placement works on the whole window frame. Without an eligible row with a
  // non-empty frame, `origin` stays empty.
  if (eligible != rows.end() && eligible->appKitFrame != Rect{}) {
    const Size frameSize{content.width, content.height + windows_->titleBarHeight()};
    origin = IdentifyControlPanelPlacement::topRightOrigin(frameSize, eligible->appKitFrame, kPanelInset);
  }
  WindowSpec spec{.kind = WindowSpec::Kind::titled,
                  .title = std::string(IdentifyControlPanelView::kWindowTitle),
                  .contentSize = content,
                  .closable = true,
                  .resizable = false,
                  .floating = true,
                  .origin = origin};
  return windows_->open(std::move(spec), std::move(view));
}

void IdentifyOverlayController::noteInvalidation() {
  // The lifecycle decides whether a publication is acted on now. One it holds back during a
  // confirm is picked up by consumeDeferredInvalidation() after reactivation.
  if (lifecycle_.notePublication()) closeIfPromptInvalid();
}

void IdentifyOverlayController::closeIfPromptInvalid() {
  switch (coordinator_.identifyPromptState(prompt_)) {
    case IdentifyPromptState::valid:
      return;
    case IdentifyPromptState::staleTopology:
      // Only a stale topology leaves a completion message. The other invalid states close with
      // whatever message is already set.
      completionMessage_ = std::string(kStaleTopologyMessage);
      close(CloseReason::externalClose);
      return;
    case IdentifyPromptState::superseded:
    case IdentifyPromptState::staleAuthority:
    case IdentifyPromptState::noActive:
    case IdentifyPromptState::inactive:
      close(CloseReason::externalClose);
      return;
  }
}

void IdentifyOverlayController::confirm() {
  const auto* row = panelModel_->selectedRow();
  // Ignored without an eligible selected row, or when the lifecycle refuses to start a confirm,
  // for example one already in progress.
  if (row == nullptr || !row->isEligible) return;
  if (!lifecycle_.beginConfirm()) return;
  // The coordinator may publish from inside confirm: the session must survive its own callbacks.
  const auto keep = shared_from_this();
  const DisplayTargetSelection selection = row->selection;
  // Controls stay disabled for the whole coordinator call and are re-enabled only on reactivation.
  panelModel_->setControlsEnabled(false);
  panelModel_->setStatusMessage(std::nullopt);
  const auto outcome = coordinator_.confirmIdentifyDisplay(prompt_, selection);
  const auto post = coordinator_.identifyPromptState(prompt_);
  // The effect combines the coordinator's outcome with the prompt state read right after it.
  // finishConfirm() then decides between teardown and reactivation.
  const auto effect = classify(outcome, post);
  switch (lifecycle_.finishConfirm(effect)) {
    case IdentifyPresentationLifecycle::ConfirmDisposition::teardown:
      // Any earlier message is replaced: a teardown that is not terminal reports no message.
      completionMessage_ = effect == IdentifyConfirmEffect::terminal ? std::optional<std::string>(kTerminalMessage)
                                                                     : std::nullopt;
      close(CloseReason::externalClose);
      return;
    case IdentifyPresentationLifecycle::ConfirmDisposition::reactivate:
      panelModel_->setControlsEnabled(true);
      panelModel_->setStatusMessage(std::string(kRetryMessage));
      if (lifecycle_.consumeDeferredInvalidation()) closeIfPromptInvalid();
      return;
  }
}

void IdentifyOverlayController::close(CloseReason reason) {
  // Holds the controller alive through the cancel and through `onFinished_`, which may drop the
  // last owner.
  const auto keep = shared_from_this();
  switch (lifecycle_.phase()) {
    case IdentifyPresentationLifecycle::Phase::active:
    case IdentifyPresentationLifecycle::Phase::confirming:
      // The coordinator's cancel is requested only when beginClose() accepts. During tearingDown
      // it is skipped, and the teardown is still committed.
      if (lifecycle_.beginClose(reason)) (void)coordinator_.cancelIdentifyDisplay(prompt_);
      break;
    case IdentifyPresentationLifecycle::Phase::tearingDown:
      break;
    case IdentifyPresentationLifecycle::Phase::finished:
      return;
  }
  // False when a close nested in the coordinator's publications during the cancel finished the
  // session meanwhile.
  if (!lifecycle_.commitTeardown()) return;
  teardownResources();
  if (onFinished_) onFinished_(token_, completionMessage_);
}

void IdentifyOverlayController::teardownResources() {
  // Watches first, so closing the control panel here does not close the session again.
  escapeWatch_ = {};
  willCloseWatch_ = {};
  screensWatch_ = {};
  identifyUIWatch_ = {};
  // exchange() empties the members before each window closes, so the accessors already report no
  // windows.
  for (const auto& flash : std::exchange(flashWindows_, {})) flash->close();
  if (const auto control = std::exchange(controlWindow_, nullptr)) control->close();
}

}  // namespace orvelo
