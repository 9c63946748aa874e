// A held finger on a file object opened its context menu; when the finger then moves, the touch
// becomes a drag of the file and the menu must go. The coordinator keeps the open menu as a
// session with a lease, asks the object-menu executor to close the menu and confirm the object
// under the finger, and then tells the recognizer whether it may start the object drag.
//
// Threading: the session, the recognizer and every other coordinator state on the main thread.
// The executor's worker shares only the lease (its flag is read and written under its lock). The
// completion and the rejection are posted to the main queue, even when called there, and hold
// the coordinator weakly.

#include "coordinator/HIDManager.h"
#include "interaction/FileInteractionTiming.h"

namespace orvelo {

void HIDManager::cancelObjectMenuSession() {
  if (!objectMenuSession_) return;
  objectMenuSession_->lease->deactivate();
  objectMenuSession_.reset();
}

void HIDManager::continueObjectMenuDrag(const Uuid& token, Point start) {
  const std::optional<double> startedAt =
      fileInteractionTiming_ ? std::optional(fileInteractionTiming_->now()) : std::nullopt;
  const std::weak_ptr<HIDManager> weak = weak_from_this();
  const bool accepted = objectMenuSession_ && directInteractionSnapshot_ &&
                        objectMenuSession_->request.scope == directInteractionSnapshot_->request.scope &&
                        start == objectMenuSession_->request.contactPosition && objectMenuSession_->lease->isActive() &&
                        gestureRecognizer_->previousPositions().size() == 1 && validateDirectInteraction(false);
  if (!accepted) {
    services_.mainQueue->post([weak, token] {
      if (const auto self = weak.lock()) self->gestureRecognizer_->resolveObjectMenuDrag(token, false);
    });
    return;
  }
  const ObjectMenuSession session = *objectMenuSession_;
  objectMenuExecutor_(session.request, session.lease,
                      [weak, lease = session.lease, token, startedAt, queue = services_.mainQueue](
                          FileObjectMenuOutcome outcome) {
                        queue->post([weak, lease, token, startedAt, outcome] {
                          if (const auto self = weak.lock()) self->completeObjectMenuDrag(lease, token, startedAt, outcome);
                        });
                      });
}

void HIDManager::completeObjectMenuDrag(const std::shared_ptr<FileObjectMenuLease>& lease, const Uuid& token,
                                        std::optional<double> startedAt, FileObjectMenuOutcome outcome) {
  // A cancelled session has reset the recognizer on the same path: nothing is left to resolve.
  if (!objectMenuSession_ || objectMenuSession_->lease != lease || !lease->isActive()) return;
  if (startedAt && fileInteractionTiming_) fileInteractionTiming_->finish(FileInteractionTiming::Stage::menuHandoff, *startedAt);
  const TouchInteractionScope scope = objectMenuSession_->request.scope;
  const bool accepted = outcome == FileObjectMenuOutcome::ready && validateDirectInteraction(false) &&
                        gestureRecognizer_->previousPositions().size() == 1 && directInteractionSnapshot_ &&
                        directInteractionSnapshot_->request.scope == scope;
  cancelObjectMenuSession();
  if (logsInteractionDecisions_ && objectMenuTraceCount_ < kObjectMenuTraceLines) {
    ++objectMenuTraceCount_;
    logger_.notice("File menu drag handoff: outcome={}, accepted={}", outcome, accepted);
  }
  gestureRecognizer_->resolveObjectMenuDrag(token, accepted);
}

}  // namespace orvelo
