/*
 * Static helpers read and write SetupCheckSession's private wizard members and keep no state of
 * their own. The getters return const references into the session, so each stays valid only while
 * that session lives. The two pass-through calls let a test choose exactly when the session syncs
 * its wizard step or resumes a prepared mode check. install sets the wizard, target attachment,
 * active flag, published step and synced step together, so a test can start from a mid-run state
 * without driving the wizard through its earlier steps.
 */
#pragma once
// The one way tests reach the setup check session's private state.

#include <memory>
#include <optional>
#include <utility>

#include "coordinator/SetupCheckSession.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {

class SetupCheckSessionTestAccess {
 public:
  static const std::shared_ptr<TouchSetupWizard>& machine(const SetupCheckSession& session) { return session.wizard_; }
  static const std::optional<TouchSetupWizardStep>& syncedStep(const SetupCheckSession& session) {
    return session.wizardSyncedStep_;
  }
  static void syncWizardStep(SetupCheckSession& session) { session.syncWizardStep(); }
  static bool isCommittingWizardResult(const SetupCheckSession& session) { return session.isCommittingWizardResult_; }
  static const std::optional<Uuid>& targetAttachment(const SetupCheckSession& session) {
    return session.wizardTargetAttachment_;
  }
  static const std::optional<SupportDiagnosticPackage>& failureReport(const SetupCheckSession& session) {
    return session.wizardFailureReport_;
  }
  static void setMachine(SetupCheckSession& session, std::shared_ptr<TouchSetupWizard> machine) {
    session.wizard_ = std::move(machine);
  }
  static void setLastButtonSignal(SetupCheckSession& session, std::optional<SupportDiagnosticPackage::ButtonSignal> signal) {
    session.wizardLastButtonSignal_ = signal;
  }
  // Unlike the other getters this returns a mutable reference, so a test can set or clear the
  // pending resume request in place.
  static std::optional<WizardModeResumeRequest>& modeResumeRequest(SetupCheckSession& session) {
    return session.wizardModeResumeRequest_;
  }
  static void resumePreparedWizardModeCheckIfReady(SetupCheckSession& session) {
    session.resumePreparedWizardModeCheckIfReady();
  }
  // Makes `machine` the running check's, shown on its own step, on `attachment`.
  static void install(SetupCheckSession& session, std::shared_ptr<TouchSetupWizard> machine,
                      const TouchSetupWizardStep& step, std::optional<Uuid> attachment) {
    session.wizard_ = std::move(machine);
    session.wizardTargetAttachment_ = attachment;
    // Active is raised before the step is published, so anything watching the step sees a running
    // check.
    session.wizardActive_.set(true);
    session.wizardStep_.set(step);
    // The synced step starts equal to the published one.
    session.wizardSyncedStep_ = step;
  }
  static bool touchControllerDisconnected(const SetupCheckSession& session) {
    return session.wizardTouchControllerDisconnected_;
  }
  static std::optional<std::pair<DeviceConnectionToken, DisplayIdentity>> interruptedDisplayBinding(
      const SetupCheckSession& session) {
    const auto& binding = session.wizardInterruptedDisplayBinding_;
    // Copies the controller and display out of the stored binding into a plain pair, so tests
    // compare values without naming the binding's own type; with no binding stored this yields
    // nullopt.
    return binding ? std::optional(std::pair(binding->controller, binding->display)) : std::nullopt;
  }
};

}  // namespace orvelo
