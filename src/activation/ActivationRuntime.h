#pragma once
// The device layer's single record of what the system believes about the touch mode of every
// connected touch controller. Per connection it keeps a State (identity, mode, whether that mode
// is only provisional, the activation bytes applied, the activation log and the connection's
// diagnostic record); from all states it derives one aggregate ConnectionMode and announces each
// change of it. Every Device Mode report activation sends goes through write(), which logs it.
// It can also run one unattended attempt per connection over a candidate list, and it holds the
// setup wizard's target, generation and last application (ActivationRuntimeWizard.h).
//
// Invariant: whenever an operation changes a state's mode or log and the state has a diagnostic
// record, the record's connectionMode and activationLog equal the state's when it returns.
//
// Generic over the connection key (the device layer uses HIDDeviceKey, tests small integers)
// and over the diagnostic record, which need only offer the four fields the runtime writes
// (ActivationDiagnosticRecord), so activation knows nothing of the diagnostics subsystem.
//
// Ownership: held by std::shared_ptr (create()) for the life of the device layer. Closures that
// cross objects hold their target weakly: the attempt's send and result handler hold this
// runtime, the registry's handler holds the registry. Callouts (transport, persistLearned,
// onModeChange) may call back into the runtime; state is looked up again after each. Main thread
// only; no locks.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activation/ActivationAttemptEngine.h"
#include "activation/ActivationCandidate.h"
#include "activation/ActivationLogText.h"
#include "activation/ActivationOutcomePolicy.h"
#include "activation/ActivationSendResult.h"
#include "activation/ActivationSessionRegistry.h"
#include "activation/ConnectionMode.h"
#include "activation/ModePreferenceEvidence.h"
#include "activation/ModeVerification.h"
#include "activation/WizardVerificationReceipt.h"
#include "foundation/AsciiText.h"
#include "foundation/Uuid.h"
#include "ports/HidDevice.h"

namespace orvelo {

// What the runtime needs of a connection's diagnostic record: the mode and activation log it
// mirrors, and the latest mode verification and mode preference evidence it notes.
template <class D>
concept ActivationDiagnosticRecord = std::copyable<D> && requires(D& d) {
  requires std::same_as<decltype(d.connectionMode), ConnectionMode>;
  requires std::same_as<decltype(d.activationLog), std::vector<std::string>>;
  requires std::same_as<decltype(d.modeVerification), std::optional<ModeVerification>>;
  requires std::same_as<decltype(d.modePreference), std::optional<ModePreferenceEvidence>>;
};

template <std::copyable Key, ActivationDiagnosticRecord Diagnostic>
  requires std::totally_ordered<Key>
class ActivationRuntime : public std::enable_shared_from_this<ActivationRuntime<Key, Diagnostic>> {
 public:
  using Registry = ActivationSessionRegistry<Key>;
  using Result = ActivationAttemptEngine::Result;

  struct Identity {
    std::int64_t vid = 0;
    std::int64_t pid = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };

  struct AppliedActivation {
    std::vector<std::uint8_t> bytes;  // the full report, report ID first
    ActivationCandidate::Source source = ActivationCandidate::Source::genericPattern;
    friend bool operator==(const AppliedActivation&, const AppliedActivation&) = default;
  };

  struct State {
    std::optional<Identity> identity;  // vendor and product ID of the controller, when known
    ConnectionMode mode = ConnectionMode::singlePointMouse;  // the mode the system assumes
    bool provisional = false;  // the mode rests on a submitted report, not on observed input
    std::optional<AppliedActivation> appliedActivation;  // the report last applied, and its source
    std::vector<std::string> activationLog;              // oldest first, never trimmed
    std::optional<Diagnostic> diagnostic;                // the connection's diagnostic record
    std::uint64_t connectOrdinal = 0;                    // order of admission; larger is newer
  };

  // The last report the wizard sent and what the transport said.
  struct WizardApplication {
    Key key;
    std::vector<std::uint8_t> bytes;
    ActivationSendResult result = ActivationSendResult::submitted();
  };

  // Sends one Device Mode report (wire form) to the connection's controller.
  using Transport = std::function<ActivationSendResult(const Key&, std::span<const std::uint8_t>)>;
  // Remembers activation bytes (report ID first) that worked for a vendor and product ID.
  using PersistLearned = std::function<void(std::int64_t vendorID, std::int64_t productID, std::span<const std::uint8_t>)>;
  // Words for a transport status.
  using DescribeStatus = std::function<std::string(std::int32_t)>;
  // Told every change of the aggregate mode.
  using OnModeChange = std::function<void(ConnectionMode)>;

  // Observation window of an unattended attempt, per submitted candidate.
  static constexpr std::int64_t kUnattendedWindowMs = 3000;

  // `sessions` must be given (in the application ActivationSessionRegistry::onMainQueue). Empty
  // closures act as if their target were gone: no transport fails with noDevice, no status words
  // fall back to "IOReturn <decimal>", nothing is learned or announced.
  static std::shared_ptr<ActivationRuntime> create(std::shared_ptr<Registry> sessions, Transport transport,
                                                   PersistLearned persistLearned, DescribeStatus describeStatus,
                                                   OnModeChange onModeChange) {
    return std::make_shared<ActivationRuntime>(Passkey{}, std::move(sessions), std::move(transport),
                                               std::move(persistLearned), std::move(describeStatus),
                                               std::move(onModeChange));
  }

  // --- Admission (the device layer's, when it opens a touchscreen) ---

  // Stores `state` under `key` with the next connect ordinal (the first connection gets 1;
  // ordinals are never reused) and returns that ordinal. With two or more connections afterwards
  // the wizard target is cleared. Announces nothing: the device layer then calls
  // activate(key, {}), which recomputes the aggregate mode.
  std::uint64_t admit(const Key& key, State state) {
    state.connectOrdinal = ++nextConnectOrdinal_;
    states_.insert_or_assign(key, std::move(state));
    if (states_.size() >= 2) clearWizardTarget();
    return nextConnectOrdinal_;
  }

  // --- Queries ---

  const std::map<Key, State>& states() const { return states_; }
  const State* state(const Key& key) const {
    const auto it = states_.find(key);
    return it == states_.end() ? nullptr : &it->second;
  }
  std::uint64_t nextConnectOrdinal() const { return nextConnectOrdinal_; }
  ConnectionMode aggregateMode() const { return aggregateMode_; }
  // The running attempts; the device layer cancels them all when capture is switched off and
  // when it is released.
  Registry& sessions() const { return *sessions_; }

  // One connection, firmly (not provisionally) in full multi-touch.
  bool soleConfirmedFullDigitizer() const {
    return states_.size() == 1 && states_.begin()->second.mode == ConnectionMode::fullDigitizer &&
           !states_.begin()->second.provisional;
  }

  // The most recently admitted connection still present; nothing without connections.
  std::optional<Key> latestDiagnosticKey() const {
    std::map<Key, std::uint64_t> ordinals;
    for (const auto& [key, s] : states_) ordinals.emplace(key, s.connectOrdinal);
    return ActivationOutcomePolicy::selectDiagnosticKey(ordinals);
  }

  // Each byte as two upper-case hexadecimal digits, joined by single blanks.
  static std::string hex(std::span<const std::uint8_t> bytes) { return ascii::hexByteText(bytes); }

  // --- Operations. Each does nothing for a key without a state, except where said. ---

  // Recomputes the aggregate mode; with candidates, replaces the key's attempt by a new
  // unattended one (no baseline contacts, a 3000 ms window). An empty list leaves a running
  // attempt alone.
  void activate(const Key& key, std::vector<ActivationCandidate> candidates) {
    recomputeAggregateMode();
    if (candidates.empty() || !states_.contains(key)) return;
    sessions_->cancel(key);
    std::weak_ptr<ActivationRuntime> weak = this->weak_from_this();
    sessions_->start(
        key, std::move(candidates), 0,
        [weak, key](const ActivationCandidate& candidate) {
          const auto self = weak.lock();
          if (!self) return ActivationSendResult::failed(statusCode(HidStatus::noDevice));
          return self->unattendedSend(key, candidate);
        },
        kUnattendedWindowMs,
        [weak, key](const Result& result) {
          if (const auto self = weak.lock()) self->handleOutcome(key, result);
        });
  }

  // The connection is gone: its attempt stops, a wizard target on it is cleared, its state goes.
  void disconnect(const Key& key) {
    sessions_->cancel(key);
    if (wizardTargetKey_ && *wizardTargetKey_ == key) clearWizardTarget();
    states_.erase(key);
    recomputeAggregateMode();
  }

  // Two contacts moved independently: firm multi-touch. Logged on every call.
  void noteIndependentTouch(const Key& key) {
    State* s = find(key);
    if (!s) return;
    s->mode = ConnectionMode::fullDigitizer;
    s->provisional = false;
    appendLog(key, std::string(activationlog::kIndependentTouch));
    recomputeAggregateMode();
  }

  // The companion mouse reports a single touch: unless the connection is already firmly a
  // single point, its attempt stops and it becomes one.
  void noteWCHSingleTouch(const Key& key) {
    State* s = find(key);
    if (!s || (s->mode == ConnectionMode::singlePointMouse && !s->provisional)) return;
    sessions_->cancel(key);
    s = find(key);
    if (!s) return;
    s->mode = ConnectionMode::singlePointMouse;
    s->provisional = false;
    appendLog(key, std::string(activationlog::kWCHSingleTouch));
    recomputeAggregateMode();
  }

  void noteModePreference(const Key& key, const ModePreferenceEvidence& evidence) {
    if (Diagnostic* d = diagnostic(key)) d->modePreference = evidence;
  }

  void noteModeVerification(const Key& key, std::optional<ModeVerification> evidence) {
    if (Diagnostic* d = diagnostic(key)) d->modeVerification = evidence;
  }

  // The connection's input was reset: a proof of this session no longer holds.
  void invalidateModeVerification(const Key& key) {
    Diagnostic* d = diagnostic(key);
    if (!d || !d->modeVerification) return;
    switch (*d->modeVerification) {
      case ModeVerification::verifiedForSession:
        d->modeVerification.reset();
        return;
      case ModeVerification::verifiedAfterUSBReconnect:
      case ModeVerification::verifiedForSessionWithPriorUSBReconnect:
        d->modeVerification = ModeVerification::previouslyVerified;
        return;
      case ModeVerification::previouslyVerified:
        return;
    }
  }

  // The one way activation sends a Device Mode report. Unknown key: failed(noDevice), nothing
  // logged, no transport call. Empty report: logged, failed(badArgument), no transport call.
  // Otherwise the transport's answer, logged with its status description.
  ActivationSendResult write(const Key& key, std::span<const std::uint8_t> report) {
    if (!states_.contains(key)) return ActivationSendResult::failed(statusCode(HidStatus::noDevice));
    if (report.empty()) {
      appendLog(key, std::string(activationlog::kEmptyReport));
      return ActivationSendResult::failed(statusCode(HidStatus::badArgument));
    }
    const std::vector<std::uint8_t> bytes(report.begin(), report.end());
    const ActivationSendResult result =
        transport_ ? transport_(key, bytes) : ActivationSendResult::failed(statusCode(HidStatus::noDevice));
    appendLog(key, activationlog::writeLine(bytes, result, describe(result.status())));
    return result;
  }

  void appendLog(const Key& key, std::string line) {
    State* s = find(key);
    if (!s) return;
    s->activationLog.push_back(std::move(line));
    syncDiagnostic(key);
  }

  // Copies the state's mode and log into its diagnostic record.
  void syncDiagnostic(const Key& key) {
    State* s = find(key);
    if (!s || !s->diagnostic) return;
    s->diagnostic->connectionMode = s->mode;
    s->diagnostic->activationLog = s->activationLog;
  }

  // The wizard proved the current mode: firm multi-touch. Leaves the aggregate to the caller.
  void confirmFull(const Key& key) {
    State* s = find(key);
    if (!s) return;
    s->mode = ConnectionMode::fullDigitizer;
    s->provisional = false;
    appendLog(key, std::string(activationlog::kWizardConfirmedNative));
  }

  // --- The setup wizard's members (ActivationRuntimeWizard.h) ---

  const std::optional<Key>& wizardTargetKey() const { return wizardTargetKey_; }
  const Uuid& wizardGeneration() const { return wizardGeneration_; }
  const std::optional<WizardApplication>& lastWizardApplication() const { return lastWizardApplication_; }
  bool wizardHadPriorSubmission() const { return wizardHadPriorSubmission_; }

  // The wizard works on `key` from now on: its attempt stops and a new generation begins.
  void setWizardTarget(const Key& key);
  // No wizard target; a new generation voids every receipt made so far.
  void clearWizardTarget();
  // Writes the wizard's bytes to its target. Nothing (and no change) for absent or empty bytes,
  // without a target, or unless the target is the one connection.
  std::optional<ActivationSendResult> applyWizard(const std::optional<std::vector<std::uint8_t>>& bytes);
  // Records the wizard's proven result for its target when the receipt is current, then clears
  // the target in every case.
  void commitWizard(const std::optional<std::vector<std::uint8_t>>& bytes,
                    const std::optional<WizardVerificationReceipt<Key>>& evidence);

 private:
  struct Passkey {};

 public:
  ActivationRuntime(Passkey, std::shared_ptr<Registry> sessions, Transport transport, PersistLearned persistLearned,
                    DescribeStatus describeStatus, OnModeChange onModeChange)
      : sessions_(std::move(sessions)),
        transport_(std::move(transport)),
        persistLearned_(std::move(persistLearned)),
        describeStatus_(std::move(describeStatus)),
        onModeChange_(std::move(onModeChange)) {}

 private:
  State* find(const Key& key) {
    const auto it = states_.find(key);
    return it == states_.end() ? nullptr : &it->second;
  }

  Diagnostic* diagnostic(const Key& key) {
    State* s = find(key);
    return s && s->diagnostic ? &*s->diagnostic : nullptr;
  }

  std::string describe(std::int32_t status) const {
    return describeStatus_ ? describeStatus_(status) : activationlog::fallbackStatusDescription(status);
  }

  // Folds every connection's mode (provisional or not) into one and announces a change.
  void recomputeAggregateMode() {
    std::vector<ConnectionMode> modes;
    modes.reserve(states_.size());
    for (const auto& [key, s] : states_) modes.push_back(s.mode);
    const ConnectionMode result = ActivationOutcomePolicy::aggregateMode(modes);
    if (result == aggregateMode_) return;
    aggregateMode_ = result;
    if (onModeChange_) onModeChange_(result);
  }

  // The attempt's send: a submitted report makes the connection provisionally multi-touch.
  ActivationSendResult unattendedSend(const Key& key, const ActivationCandidate& candidate) {
    const std::vector<std::uint8_t> report = candidate.reportBytes();
    const ActivationSendResult result = write(key, report);
    State* s = find(key);
    if (!result.isSubmitted() || !s) return result;
    s->mode = ConnectionMode::fullDigitizer;
    s->provisional = true;
    s->appliedActivation = AppliedActivation{report, candidate.source};
    appendLog(key, activationlog::submittedLine(candidate));
    recomputeAggregateMode();
    return result;
  }

  // The attempt's result, judged by where the connection's last submitted report came from.
  // The decision's persist flag is not acted on: an unattended attempt teaches nothing.
  void handleOutcome(const Key& key, const Result& result) {
    State* s = find(key);
    if (!s) return;
    const std::optional<ActivationCandidate::Source> source =
        s->appliedActivation ? std::optional(s->appliedActivation->source) : std::nullopt;
    const ActivationOutcomePolicy::Decision decision = ActivationOutcomePolicy::decide(result.outcome, source);
    s->mode = decision.mode;
    s->provisional = decision.provisional;
    appendLog(key, activationlog::outcomeLine(result.outcome, decision));
    recomputeAggregateMode();
  }

  std::map<Key, State> states_;
  std::uint64_t nextConnectOrdinal_ = 0;
  ConnectionMode aggregateMode_ = ConnectionMode::singlePointMouse;
  std::shared_ptr<Registry> sessions_;
  Transport transport_;
  PersistLearned persistLearned_;
  DescribeStatus describeStatus_;
  OnModeChange onModeChange_;
  std::optional<Key> wizardTargetKey_;
  Uuid wizardGeneration_ = Uuid::random();
  std::optional<WizardApplication> lastWizardApplication_;
  bool wizardHadPriorSubmission_ = false;
};

}  // namespace orvelo

#include "activation/ActivationRuntimeWizard.h"
