#pragma once
// The probation lease of one exclusive capture. A capture must prove itself with touch input
// before `deadline`; once `verified` it lasts until its display route has been lost for
// kRouteLossGrace seconds; while a guided setup check observes it, it never expires. The lease
// timer and the frame path both use the effective deadline below.
//
// Times are seconds of system uptime. A plain value in the device layer's attachment record;
// main thread only.

#include <optional>

namespace orvelo {

struct TouchCaptureLease {
  // Probation of a fresh capture, in seconds.
  static constexpr double kProbation = 20.0;
  // How long a lost display route is tolerated, in seconds.
  static constexpr double kRouteLossGrace = 20.0;
  // Settling time of a Device Mode trial after its write, in seconds.
  static constexpr double kModeTrialSettling = 0.1;
  // A returning route extends the probation for a pending mode trial only when at most this much
  // of it is left (settling plus one 8 s observation window), in seconds.
  static constexpr double kModeTrialExtensionWindow = kModeTrialSettling + 8.0;

  // End of the probation; moved by the first-touch rule and by the one mode-trial extension.
  double deadline = 0;
  // The first contact came while the route was lost and the deadline was moved for it (once).
  bool offeredDisplaySelectionTime = false;
  // The deadline was extended once for a pending mode trial when the route returned.
  bool offeredModeTrialTime = false;
  // A guided setup check observes this capture: the lease never expires meanwhile.
  bool guidedInputActive = false;
  // Touch input (or a guided idle check) proved the capture.
  bool verified = false;
  // End of the route-loss grace; set when the display route goes, cleared when it returns.
  std::optional<double> routeLossDeadline;

  // A new lease for a capture made at `now`.
  static TouchCaptureLease capturedAt(double now) {
    TouchCaptureLease lease;
    lease.deadline = now + kProbation;
    return lease;
  }

  // The moment the lease runs out: none while guided, the route-loss deadline (if any) once
  // verified, else the probation deadline.
  std::optional<double> effectiveDeadline() const;
  // The effective deadline exists and is not later than `now`.
  bool hasExpired(double now) const;
  // The lease still holds the capture at `now`: guided, or verified without a lapsed route-loss
  // grace, or still on probation.
  bool isLive(double now) const { return !hasExpired(now); }

  // Applies the display route's availability at `now`. A lost route starts the grace once (a
  // running grace is not restarted); a returning one cancels it and, when `pendingModeTrialForConfirmedDisplay`,
  // grants the one extension of an unverified probation that has at most
  // kModeTrialExtensionWindow left. Reports after the lease's own deadline change nothing.
  void updateOutputRoute(bool available, double now, bool pendingModeTrialForConfirmedDisplay);

  friend bool operator==(const TouchCaptureLease&, const TouchCaptureLease&) = default;
};

}  // namespace orvelo
