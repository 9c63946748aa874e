// A held finger on a file object opened its context menu; when the finger then moves, the touch
// becomes a drag of the file and the menu must go. This object keeps the open menu as a
// session with a lease, asks the object-menu executor to close the menu and confirm the object
// under the finger, and then tells the recognizer whether it may start the object drag.
//
// Threading: the session, the recognizer and every other state on the main thread.
// The executor's worker shares only the lease (its flag is read and written under its lock). The
// completion and the rejection are posted to the main queue, even when called there, and hold
// this object weakly.

#include "coordinator/DirectInteraction.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/FileInteractionTiming.h"
#include "output/EventInjector.h"

namespace orvelo {

void DirectInteraction::noteContextMenuPosted() {
  const bool onFileObject = snapshot_ && snapshot_->request.observation &&
                            snapshot_->request.observation->region == TouchInteractionRegion::fileBrowserObject;
  if (!onFileObject) return;
  const TouchInteractionRequest request = snapshot_->request;
  cancelObjectMenuSession();
  if (deps_.injector->contextMenuPairSubmitted()) {
    objectMenuSession_ = ObjectMenuSession{std::make_shared<FileObjectMenuLease>(true), request};
  }
}

void DirectInteraction::cancelObjectMenuSession() {
  if (!objectMenuSession_) return;
  objectMenuSession_->lease->deactivate();
  objectMenuSession_.reset();
}

void DirectInteraction::continueObjectMenuDrag(const Uuid& token, Point start) {
  const std::optional<double> startedAt =
      deps_.fileInteractionTiming ? std::optional(deps_.fileInteractionTiming->now()) : std::nullopt;
  const std::weak_ptr<DirectInteraction> weak = weak_from_this();
  const bool accepted = objectMenuSession_ && snapshot_ &&
                        objectMenuSession_->request.scope == snapshot_->request.scope &&
                        start == objectMenuSession_->request.contactPosition && objectMenuSession_->lease->isActive() &&
                        deps_.recognizer->previousPositions().size() == 1 && validateDirectInteraction(false);
  if (!accepted) {
    deps_.services.mainQueue->post([weak, token] {
      if (const auto self = weak.lock()) self->deps_.recognizer->resolveObjectMenuDrag(token, false);
    });
    return;
  }
  const ObjectMenuSession session = *objectMenuSession_;
  deps_.objectMenuExecutor(session.request, session.lease,
                      [weak, lease = session.lease, token, startedAt, queue = deps_.services.mainQueue](
                          FileObjectMenuOutcome outcome) {
                        queue->post([weak, lease, token, startedAt, outcome] {
                          if (const auto self = weak.lock()) self->completeObjectMenuDrag(lease, token, startedAt, outcome);
                        });
                      });
}

void DirectInteraction::completeObjectMenuDrag(const std::shared_ptr<FileObjectMenuLease>& lease, const Uuid& token,
                                        std::optional<double> startedAt, FileObjectMenuOutcome outcome) {
  // A cancelled session has reset the recognizer on the same path: nothing is left to resolve.
  if (!objectMenuSession_ || objectMenuSession_->lease != lease || !lease->isActive()) return;
  if (startedAt && deps_.fileInteractionTiming) deps_.fileInteractionTiming->finish(FileInteractionTiming::Stage::menuHandoff, *startedAt);
  const TouchInteractionScope scope = objectMenuSession_->request.scope;
  const bool accepted = outcome == FileObjectMenuOutcome::ready && validateDirectInteraction(false) &&
                        deps_.recognizer->previousPositions().size() == 1 && snapshot_ &&
                        snapshot_->request.scope == scope;
  cancelObjectMenuSession();
  if (deps_.logsDecisions && objectMenuTraceCount_ < kObjectMenuTraceLines) {
    ++objectMenuTraceCount_;
    logger_.notice("File menu drag handoff: outcome={}, accepted={}", outcome, accepted);
  }
  deps_.recognizer->resolveObjectMenuDrag(token, accepted);
}

}  // namespace orvelo
