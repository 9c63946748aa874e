/*
 * Implements the raw touch sample screen's model. start asks the coordinator for a sample and
 * keeps the returned token. The coordinator's status handler feeds heard, which stores each status
 * and drops the token once no sample is left. statusText and primary derive the display from the
 * stored status. save runs a save dialog and then the coordinator's save, and saved either closes
 * the screen or flags a failure. Every state change ends in changed so the widget redraws.
 */
#include "app/support/RawTouchSampleView.h"

#include <string>
#include <utility>

#include "app/WindowSystem.h"

namespace orvelo {

std::shared_ptr<RawTouchSampleView> RawTouchSampleView::make(std::shared_ptr<UiCoordinator> manager,
                                                             std::shared_ptr<WindowSystem> windows,
                                                             std::function<void()> close) {
  // The constructor is private, so make uses new. The object must be owned by a shared_ptr before
  // start or save call weak_from_this, or their handlers would hold an empty weak pointer.
  return std::shared_ptr<RawTouchSampleView>(new RawTouchSampleView(std::move(manager), std::move(windows), std::move(close)));
}

std::optional<std::string> RawTouchSampleView::statusText() const {
  using S = RawTouchSampleStatus;
  // Before any status, text is shown only when the last start got no token; otherwise nothing is
  // shown.
  if (!status_) return unavailable_ ? std::optional<std::string>(kUnavailable) : std::nullopt;
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, S::Ready>) {
          return "Sample ready. " + std::to_string(value.reportCount) + " reports, " + std::to_string(value.byteCount) +
                 " bytes.";
        } else if constexpr (std::is_same_v<T, S::Recording>) {
          return std::string(kRecording);
        } else if constexpr (std::is_same_v<T, S::Empty>) {
          return std::string(kEmpty);
        } else if constexpr (std::is_same_v<T, S::Expired>) {
          return std::string(kExpired);
        } else {
          // The static_assert makes a new status alternative without its own branch fail to
          // compile.
          static_assert(std::is_same_v<T, S::Discarded>);
          return std::string(kDiscarded);
        }
      },
      status_->value);
}

RawTouchSampleView::Primary RawTouchSampleView::primary() const {
  if (!status_) return Primary::startRecording;
  if (status_->isRecording()) return Primary::none;
  if (std::holds_alternative<RawTouchSampleStatus::Ready>(status_->value)) return Primary::saveSample;
  return Primary::startRecording;
}

void RawTouchSampleView::start() {
  saveFailed_ = false;
  std::weak_ptr<RawTouchSampleView> weak = weak_from_this();
  token_ = manager_->startRawTouchSample([weak](const RawTouchSampleStatus& status) {
    if (const auto self = weak.lock()) self->heard(status);
  });
  // No token means the coordinator refused the sample. The view then shows kUnavailable, and
  // primary still offers Start Recording because no status is stored.
  unavailable_ = !token_.has_value();
  // Recording is shown at once, before the handler's first report arrives.
  status_ = unavailable_ ? std::nullopt : std::optional(RawTouchSampleStatus::recording());
  changed();
}

void RawTouchSampleView::heard(const RawTouchSampleStatus& status) {
  status_ = status;
  const bool nothingLeft = std::holds_alternative<RawTouchSampleStatus::Empty>(status.value) ||
                           std::holds_alternative<RawTouchSampleStatus::Expired>(status.value) ||
                           std::holds_alternative<RawTouchSampleStatus::Discarded>(status.value);
  // Empty, expired and discarded leave nothing to save or discard, so the token goes and save
  // becomes a no-op. A Ready status keeps the token.
  if (nothingLeft) token_.reset();
  changed();
}

void RawTouchSampleView::discard() {
  // The token stays: the coordinator reports discarded through the handler.
  if (token_) manager_->discardRawTouchSample(token_);
}

void RawTouchSampleView::back() {
  discard();
  // Last: leaving may drop the screen's owner.
  const auto keep = shared_from_this();
  if (close_) close_();
}

void RawTouchSampleView::save() {
  if (!token_) return;
  const auto key = windows_->keyWindow();
  if (!key) return;
  std::weak_ptr<RawTouchSampleView> weak = weak_from_this();
  SaveDialogSpec spec{.title = "", .message = "", .suggestedName = std::string(kSuggestedName), .extension = "json"};
  // The token is copied into the handler as id, so the save targets the sample that was current
  // when the dialog opened.
  windows_->showSaveDialog(key.get(), std::move(spec), [weak, id = *token_](std::optional<std::filesystem::path> path) {
    const auto self = weak.lock();
    if (!self || !path) return;
    self->manager_->saveRawTouchSample(id, std::move(*path), [weak](Expected<void, files::FileError> result) {
      if (const auto view = weak.lock()) view->saved(std::move(result));
    });
  });
}

void RawTouchSampleView::saved(Expected<void, files::FileError> result) {
  if (result) {
    // The token is dropped before closing, so a later back or discard no longer reaches the saved
    // sample.
    token_.reset();
    changed();
    const auto keep = shared_from_this();
    if (close_) close_();
    return;
  }
  // An expired or discarded sample already says so itself.
  if (status_ && std::holds_alternative<RawTouchSampleStatus::Ready>(status_->value)) {
    // saveFailed_ stays set until the next start clears it.
    saveFailed_ = true;
    changed();
  }
}

}  // namespace orvelo
