/*
 * Turns the coordinator's state into what the wizard window draws and reacts to its changes.
 * facts() merges the coordinator's wizard getters with its published status into one
 * TouchSetupWizardTexts, which wizardContent, spokenInstruction, the readout and the footer each
 * read for one render. refresh() compares a Seen snapshot with the previous one to decide on
 * badges, closing, announcements and re-placing. updateWindowPlacement records the layout last
 * placed for, which the display choice is drawn on, and moves the window onto the bound or primary
 * display. Control actions are single coordinator calls; a refused start or retry sets
 * retryPending_, which retryMessage then shows.
 */
#include "app/setup/TouchSetupWizardView.h"

#include <utility>

#include "app/support/SupportReportPresenter.h"
#include "app/WindowSystem.h"

namespace orvelo {

DisplayTopology TouchSetupWizardView::currentTopology() const {
  // Without a topology source the view works on an empty default layout.
  return surroundings_.currentTopology ? surroundings_.currentTopology() : DisplayTopology();
}

DisplayTopology TouchSetupWizardView::choiceTopology() const {
  // Tiles stay on the layout the window was last placed for, so a tile chosen in chooseDisplay is
  // checked against what was drawn, not against a layout that changed since.
  return observedTopology_ ? *observedTopology_ : currentTopology();
}

TouchSetupWizardTexts TouchSetupWizardView::facts() const {
  // Getter facts come first; the published status then overwrites the fields it carries.
  auto facts = coordinator_.setupWizardFacts(currentTopology());
  const auto state = coordinator_.status();
  facts.wizardStep = state.setupCheck.step ? std::optional(state.setupCheck.step->kind()) : std::nullopt;
  facts.wizardContactCount = state.setupCheck.contactCount;
  facts.wizardCaptureEnded = state.setupCheck.captureEnded;
  facts.wizardNeedsReleaseAfterExtraContact = state.setupCheck.needsReleaseAfterExtraContact;
  facts.wizardInputConnectionChanged = state.setupCheck.inputConnectionChanged;
  facts.wizardRefreshedInputListener = state.setupCheck.refreshedInputListener;
  facts.wizardWaitingForDescriptorComparison = state.setupCheck.waitingForDescriptorComparison;
  facts.wizardRecheckingInputRoute = state.setupCheck.recheckingInputRoute;
  facts.wizardModeSubmissionWasAttempted = state.setupCheck.modeSubmissionWasAttempted;
  facts.isConnected = state.connection.isConnected;
  facts.inputPermissionDenied = state.permissions.inputPermissionDenied;
  facts.touchCapturePaused = state.capture.paused;
  facts.isCheckingTouchMode = state.capture.checkingTouchMode;
  facts.touchSetupPermission = state.permissions.required;
  facts.hasActiveTouchSequence = coordinator_.hasActiveTouchSequence();
  // Asked only while a display choice is needed; otherwise hasDisplayOptions stays false and the
  // options query is skipped.
  if (facts.wizardNeedsDisplaySelection) facts.hasDisplayOptions = !coordinator_.wizardDisplayOptions(choiceTopology()).empty();
  return facts;
}

WizardWaitingBlock TouchSetupWizardView::waiting(bool minimal) const {
  return {.showsIcon = !minimal,
          .title = TouchSetupWizardTexts::kWaitingTitle,
          .instruction = minimal ? TouchSetupWizardTexts::kMinimalWaitingInstruction
                                 : TouchSetupWizardTexts::kWaitingInstruction};
}

TouchSetupWizardContent TouchSetupWizardView::wizardContent(bool compact, bool minimal) const {
  const auto state = coordinator_.status();
  const auto facts = this->facts();
  TouchSetupWizardContent content{.compact = compact, .minimal = minimal, .showsHeading = !minimal};
  // The waiting block wins over the display choice, which wins over the step content;
  // spokenInstruction follows the same order.
  if (facts.wizardWaitingToContinue) {
    content.main = waiting(minimal);
  } else if (facts.wizardNeedsDisplaySelection) {
    content.main = displaySelection();
  } else {
    content.main = facts.stepContent(minimal);
  }
  content.showsModeWarning = facts.wizardRecovery == TouchSetupWizardTexts::Recovery::originalModeUnconfirmed;
  // Needs all four: accessibility trust, a verified step, an available target display and an
  // alignment action to run.
  content.showsFixAlignment = state.permissions.accessibilityTrusted && facts.isSuccessStep() &&
                              !state.routing.targetDisplayUnavailable && actions_.adjustAlignment != nullptr;
  // The permission itself is read from touchSetupPermission, which the text's declaration promises
  // is set whenever a text is returned.
  if (const auto text = facts.permissionText()) {
    content.permission = TouchSetupWizardContent::Permission{*facts.touchSetupPermission, *text, facts.permissionButton()};
  }
  content.retryMessage = facts.retryMessage(retryPending_);
  // The full readout (contacts drawn live) stands here later; until then the one-line status.
  if (facts.showsLiveReadout()) {
    // The minimal variant gets the one-line status; the others draw the full readout through
    // contactReadout.
    if (minimal) {
      content.liveReadout = facts.minimalContactStatus();
    } else {
      content.showsContactReadout = true;
    }
  }
  return content;
}

WizardDisplaySelection TouchSetupWizardView::displaySelection() const {
  auto topology = choiceTopology();
  auto options = coordinator_.wizardDisplayOptions(topology);
  const auto recommendation = coordinator_.wizardDisplayRecommendation(topology);
  // The epoch travels with the drawn choice so chooseDisplay and showDisplayNumbers can tell a
  // stale drawing from a current one.
  return WizardDisplaySelection::make(std::move(topology), std::move(options), recommendation,
                                      coordinator_.wizardDisplaySelectionEpoch(), coordinator_.hasActiveTouchSequence(),
                                      displaySelectionMessage_, actions_.showDisplayNumbers != nullptr);
}

std::optional<NumberedDisplays> TouchSetupWizardView::numberedDisplays() const {
  const auto topology = choiceTopology();
  return NumberedDisplays::of(facts().wizardNeedsDisplaySelection, coordinator_.wizardDisplaySelectionEpoch(), topology,
                              coordinator_.wizardDisplayOptions(topology));
}

std::string TouchSetupWizardView::spokenInstruction() const {
  const auto facts = this->facts();
  TouchSetupWizardTexts::DisplayChoiceSpeech choice;
  // Display guidance is spoken only when the choice is actually shown, not while it sits behind
  // the waiting block; otherwise the empty DisplayChoiceSpeech is passed.
  if (facts.wizardNeedsDisplaySelection && !facts.wizardWaitingToContinue) {
    const auto topology = choiceTopology();
    const auto options = coordinator_.wizardDisplayOptions(topology);
    choice = {touchSelectionGuidance(topology, options), displaySelectionMessage_, !options.empty()};
  }
  return facts.spokenInstruction(choice);
}

void TouchSetupWizardView::showNumbers(const std::optional<NumberedDisplays>& numbered) const {
  if (!numbered) {
    if (actions_.hideDisplayNumbers) actions_.hideDisplayNumbers();
  } else if (actions_.showDisplayNumbers) {
    actions_.showDisplayNumbers(numbered->topology, numbered->numbers);
  }
}

void TouchSetupWizardView::announce(const std::string& text, bool wizardActive) const {
  const auto windows = surroundings_.windows.lock();
  // Speaks only for a nonempty text while the run is active, the window is presented and the
  // application is in front.
  if (!windows || text.empty() || !wizardActive || !isPresented_.get() || !windows->isApplicationActive()) return;
  windows->announce(text);
}

void TouchSetupWizardView::refresh() {
  const auto windows = surroundings_.windows.lock();
  // The screen watch is made once, on the first refresh; the weak capture keeps the callback from
  // holding the view alive after its window closes.
  if (!seen_ && windows) {
    std::weak_ptr<TouchSetupWizardView> weak = weak_from_this();
    screensWatch_ = windows->onScreensChanged([weak] {
      if (const auto self = weak.lock()) self->updateWindowPlacement();
    });
  }
  const auto state = coordinator_.status();
  const bool firstShow = !seen_;
  Seen before = seen_.value_or(Seen{});
  Seen now{.wizardActive = state.setupCheck.active,
           .wizardStep = state.setupCheck.step,
           .isTargetDisplayUnavailable = state.routing.targetDisplayUnavailable,
           .isConnected = state.connection.isConnected,
           .bindings = state.routing.bindings};
  now.numbered = numberedDisplays();
  // On the first show every difference below is empty, so only the explicit firstShow checks act:
  // badges are shown, nothing is announced and the window is not re-placed.
  if (firstShow) before = now;
  seen_ = now;

  if (firstShow || now.numbered != before.numbered) showNumbers(now.numbered);
  // The run ending closes the window.
  if (before.wizardActive && !now.wizardActive) isPresented_.set(false);
  // Comparing the whole step, not just its kind, so any new step drops a stale refusal and choice
  // message.
  if (now.wizardStep != before.wizardStep) {
    retryPending_ = false;
    displaySelectionMessage_.reset();
  }
  // Read after the step change cleared the message the choice's instruction may carry.
  seen_->spoken = spokenInstruction();
  // Announces only a changed instruction, never on the first show.
  if (!firstShow && seen_->spoken != before.spoken) announce(seen_->spoken, now.wizardActive);
  seen_->canRetryAfterReconnect = facts().wizardCanRetryAfterDisplayReconnect;
  // Retry becoming available again clears an earlier refusal, so the retry message does not
  // linger.
  if (!firstShow && seen_->canRetryAfterReconnect && !before.canRetryAfterReconnect) retryPending_ = false;
  // The window follows the touchscreen's display when its availability, the connection or the
  // bindings change.
  if (now.isTargetDisplayUnavailable != before.isTargetDisplayUnavailable || now.isConnected != before.isConnected ||
      now.bindings != before.bindings) {
    updateWindowPlacement();
  }
}

void TouchSetupWizardView::updateWindowPlacement() {
  const auto current = currentTopology();
  // On a layout change the choice's message is recomputed from the new layout; an empty answer
  // clears any older message.
  if (observedTopology_ && !(*observedTopology_ == current)) {
    const auto message = WizardDisplaySelection::afterLayoutChange(
        coordinator_.setupWizardFacts(current).wizardNeedsDisplaySelection, current,
        coordinator_.wizardDisplayOptions(current));
    displaySelectionMessage_ = message ? std::optional<std::string>(*message) : std::nullopt;
  }
  observedTopology_ = current;
  // Without a move action the layout is still recorded, but the coordinator is not told and
  // nothing moves.
  if (!actions_.moveWindow) return;
  coordinator_.wizardDisplayTopologyDidChange(current);
  const auto bound = coordinator_.wizardBoundDisplayFrame(current);
  const auto* primary = current.primary();
  if (!bound && !primary) return;
  // The bound display's frame is preferred; the primary's is the fallback, and an unusable frame
  // skips only the move.
  const Rect frame = bound ? *bound : primary->appKitFrame;
  if (DisplayTopology::isUsableOutputFrame(frame)) actions_.moveWindow(frame);
  // The single-finger check waited for its display; the primary display stands in for nothing.
  if (!bound) return;
  const auto state = coordinator_.status();
  // With the bound display known, a waiting single-finger confirmation is finished once the
  // coordinator allows continuing.
  const bool confirming = state.setupCheck.step && state.setupCheck.step->kind() == TouchSetupWizardStep::Kind::confirmSingle;
  if (confirming && coordinator_.setupWizardFacts(current).wizardCanContinueInputCheck) coordinator_.finishWizardConfirm();
}

void TouchSetupWizardView::chooseDisplay(const WizardDisplaySelection& drawn, const TouchscreenDisplayTarget& target) {
  // Only a drawing that carries an epoch the coordinator accepts counts as a choice; success
  // clears the message and re-places.
  if (drawn.epoch && coordinator_.selectWizardDisplay(target, drawn.topology, *drawn.epoch)) {
    displaySelectionMessage_.reset();
    updateWindowPlacement();
    return;
  }
  // Re-placing first may set a layout message; the refusal reason, judged against the current
  // epoch and observed layout, then replaces it.
  updateWindowPlacement();
  displaySelectionMessage_ = std::string(WizardDisplaySelection::refusal(
      drawn.epoch, coordinator_.wizardDisplaySelectionEpoch(), drawn.topology, observedTopology_));
}

void TouchSetupWizardView::showDisplayNumbers(const WizardDisplaySelection& drawn) {
  const auto current = currentTopology();
  // A drawing without an epoch or from an older epoch only re-places, so the next render redraws
  // the choice.
  if (!drawn.epoch || drawn.epoch != coordinator_.wizardDisplaySelectionEpoch()) {
    updateWindowPlacement();
    return;
  }
  // Badges appear only while the choice is still needed and the layout matches the drawing;
  // otherwise the window is re-placed.
  if (facts().wizardNeedsDisplaySelection && current == drawn.topology && actions_.showDisplayNumbers) {
    actions_.showDisplayNumbers(current, drawn.displayNumbers());
    return;
  }
  updateWindowPlacement();
}

void TouchSetupWizardView::fixTouchAlignment() {
  // Closing first lets the window's finish end the run; calibration opens a main-queue turn later,
  // and not at all without a queue.
  isPresented_.set(false);
  if (surroundings_.queue && actions_.adjustAlignment) surroundings_.queue->post(actions_.adjustAlignment);
}

void TouchSetupWizardView::openPermissionSettings() const {
  const auto permission = coordinator_.status().permissions.required;
  // The permission is read from the published status at click time.
  if (permission && surroundings_.openPermissionSettings) surroundings_.openPermissionSettings(*permission);
}

// ---- Live readout and footer ----

WizardContactReadout TouchSetupWizardView::contactReadout(bool compact) const {
  return TouchSetupWizardReadout::contactReadout(facts(), coordinator_.touchPoints(), compact);
}

WizardControls TouchSetupWizardView::controls() const {
  return TouchSetupWizardFooter::controls(facts(), coordinator_.status().capture.paused);
}

void TouchSetupWizardView::run(WizardButton::Action action) {
  // Closing the window may drop the presenter's hold on this view.
  const auto keep = weak_from_this().lock();
  using Action = WizardButton::Action;
  switch (action) {
    case Action::cancel:
    case Action::done:
      cancel();
      return;
    case Action::continueWaitingCheck:
      // The coordinator answers false on refusal; retryPending_ then shows the retry message until
      // a step change clears it.
      retryPending_ = !coordinator_.continueWizardWaitingCheck();
      return;
    case Action::begin:
      retryPending_ = !coordinator_.beginWizard();
      return;
    case Action::startModeCheck:
      // These calls return nothing the view reads, so retryPending_ is left as it was.
      coordinator_.startWizardModeCheck();
      return;
    case Action::reportNoMultitouch:
      coordinator_.reportWizardNoMultitouch();
      return;
    case Action::reportCurrentMultitouchNoResponse:
      coordinator_.reportWizardCurrentMultitouchNoResponse();
      return;
    case Action::keepBasicTouch:
      coordinator_.finishWizardCurrentMultitouchCheck();
      return;
    case Action::resumeObservation:
      coordinator_.resumeWizardObservation();
      return;
    case Action::retry:
      retry();
      return;
    case Action::supportReport:
      reviewSupportReport();
      return;
    case Action::recoverMissingTouch:
      coordinator_.recoverWizardMissingTouch();
      return;
    case Action::endIncompleteInputCheck:
      coordinator_.endWizardIncompleteInputCheck();
      return;
    case Action::openPermissionSettings:
      openPermissionSettings();
      return;
  }
}

void TouchSetupWizardView::retry() {
  const auto before = coordinator_.status().setupCheck.step;
  updateWindowPlacement();
  // Placing the window may have moved the check on (a display came back): that step decides.
  if (coordinator_.status().setupCheck.step != before) return;
  // Only reached when placing did not move the step; a refusal sets retryPending_.
  retryPending_ = !coordinator_.retryWizardAfterDisplayReconnect();
}

void TouchSetupWizardView::reviewSupportReport() {
  const auto outcome = TouchSetupWizardFooter::touchCheckOutcome(facts());
  // Without an outcome nothing happens and the window stays open.
  if (!outcome) return;
  auto report = coordinator_.finishTouchWizardWithSupportReport(*outcome);
  const auto queue = surroundings_.queue;
  const auto reports = surroundings_.supportReports;
  // The window closes even when no queue or report presenter is present; the report is then
  // dropped.
  isPresented_.set(false);
  if (!queue || !reports) return;
  // The coordinator outlives every window; the report only borrows it as its sample source.
  const std::shared_ptr<UiCoordinator> sampler(&coordinator_, [](UiCoordinator*) {});
  // The report moves into the posted closure so it is presented after the window has closed.
  queue->post([reports, report = std::move(report), sampler]() mutable {
    reports->present(std::move(report), sampler, nullptr);
  });
}

}  // namespace orvelo
