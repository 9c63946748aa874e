#pragma once
// The one-row summary of a discovered touchscreen that the status list shows and the application
// watches: how far it got between discovery and proven multi-touch input, whether an interrupted
// mode write still awaits recovery, where its output goes and what it has already been seen to do.
//
// The device layer builds one row per discovered touchscreen (DeviceConnection::
// touchConnectionStatuses, through row() below); the coordinator publishes the rows unchanged and
// republishes only when a row differs. The state is defined beside the input observation, which
// answers in it. Plain values; main thread only, like everything that makes them.

#include <cstdint>
#include <optional>
#include <string>

#include "activation/ModeTrialOutputGate.h"
#include "diagnostics/CaptureReleaseReason.h"
#include "foundation/Uuid.h"
#include "observation/TouchCaptureLease.h"
#include "observation/TouchConnectionState.h"

namespace orvelo {

struct TouchConnectionStatus {
  using State = TouchConnectionState;

  // Where touch output goes.
  enum class OutputRoute {
    routed,                    // to the touchscreen's display
    waitingForDisplay,         // held until the display appears
    releasedAfterDisplayLoss,  // capture was released because the display went away
    releasedAfterInputChange,  // capture was released because the input path changed
  };

  // What the device layer knows of one discovered touchscreen, as the row rules read it.
  struct Facts {
    // Present while the touchscreen is connected (opened and captured).
    struct Connection {
      std::string_view name;  // the connection's, which outlives the facts
      State inputStatus = State::awaitingTouch;  // the input observation's connection status
      std::uint64_t scrollUpdates = 0;           // scroll updates submitted to the output
      std::uint64_t zoomUpdates = 0;             // zoom updates submitted to the output
      std::int64_t maximumContacts = 0;          // most simultaneous contacts seen
      bool singleTrackingVerified = false;
      bool fourFingerSwipeRecognized = false;
    };

    Uuid attachmentID;
    std::optional<Connection> connection;
    bool automaticModeTrial = false;
    ModeTrialOutputGate modeTrialOutput;
    bool watchedPassively = false;
    bool captureReleased = false;
    // The interrupted-mode recovery of the attachment is pending.
    bool modeRecoveryPending = false;
    // Capture waits for the attachment's display to appear.
    bool waitingForDisplayBeforeCapture = false;
    std::optional<TouchCaptureLease> captureLease;
    std::optional<CaptureReleaseReason> lastReleaseReason;
    // The device layer holds verified idle input for the attachment.
    bool hasVerifiedIdleInput = false;
    // Why the device's reads are stopped while they are being restarted.
    std::optional<std::string> readFailure;
  };

  Uuid id;  // the attachment; new after re-attachment
  std::optional<std::string> name;  // absent while not connected
  State state = State::detected;
  bool modeRecoveryPending = false;
  std::optional<OutputRoute> outputRoute;
  bool scrollSubmitted = false;
  bool zoomSubmitted = false;
  // Present only in the three states that have seen a contact.
  std::optional<std::int64_t> maximumObservedContacts;
  bool singleTrackingVerified = false;
  bool fourFingerSwipeRecognized = false;
  // Captured, waiting for its display, with verified idle input: the user can choose its display.
  bool readyForDisplaySelection = false;
  // While the device's reads are stopped and being restarted: why ("reading stopped:
  // Input/output error; retrying").
  std::optional<std::string> readFailure;

  friend bool operator==(const TouchConnectionStatus&, const TouchConnectionStatus&) = default;

  // The route a capture lease and the last release reason give: with a lease, routed unless its
  // route-loss grace runs; without one, a release for a lost display or a changed input path;
  // none for any other reason or none at all.
  static std::optional<OutputRoute> routeFromCapture(const std::optional<TouchCaptureLease>& lease,
                                                     std::optional<CaptureReleaseReason> lastReleaseReason);

  // The row of one discovered touchscreen.
  static TouchConnectionStatus row(const Facts& facts);
  // row() written over `into`, whose strings keep their storage: rewriting an unchanged row
  // allocates nothing.
  static void writeRow(const Facts& facts, TouchConnectionStatus& into);
};

// basicTouch, multipleContacts and independentTouch: a contact has been seen.
constexpr bool hasObservedContact(TouchConnectionStatus::State state) {
  using S = TouchConnectionStatus::State;
  switch (state) {
    case S::basicTouch:
    case S::multipleContacts:
    case S::independentTouch:
      return true;
    case S::detected:
    case S::observing:
    case S::released:
    case S::awaitingTouch:
    case S::awaitingLift:
    case S::readyForTouch:
    case S::checkingTouchMode:
      return false;
  }
  return false;
}

template <>
struct EnumText<TouchConnectionStatus::OutputRoute> {
  using R = TouchConnectionStatus::OutputRoute;
  static constexpr std::array<std::pair<R, std::string_view>, 4> entries{{
      {R::routed, "routed"},
      {R::waitingForDisplay, "waitingForDisplay"},
      {R::releasedAfterDisplayLoss, "releasedAfterDisplayLoss"},
      {R::releasedAfterInputChange, "releasedAfterInputChange"},
  }};
};

}  // namespace orvelo
