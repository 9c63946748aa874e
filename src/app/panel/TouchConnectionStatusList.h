#pragma once
// The coordinator's per-touchscreen status rows as text, for the Overview page and the Settings
// page: a connection's one-line title, the rows of all connections, the lines that show gestures
// reached the desktop, and the note shown while a touchscreen's previous mode still awaits its
// check. Reads only the values it is given and never calls the coordinator. Toolkit-free; the
// widgets lay the rows out. Main thread only.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "connection/TouchConnectionStatus.h"

namespace orvelo {

// The connection's state in one line: "3 simultaneous contacts observed" once three or more
// contacts were seen together, whatever the state; otherwise the state's own text.
std::string title(const TouchConnectionStatus& status);

// The route line under a row's title; none while routed or without a route.
std::optional<std::string_view> routeLine(const std::optional<TouchConnectionStatus::OutputRoute>& route);

// What shows that touch reached the desktop: nothing unless the output is routed; then, each when
// seen, scroll, four-finger swipe and zoom, in that order.
std::vector<std::string_view> touchGestureEvidence(const TouchConnectionStatus& status);

struct TouchModeRecoveryNote {
  static constexpr std::string_view kSymbol = "arrow.counterclockwise";
  static constexpr std::string_view kText =
      "Orvelo is waiting to verify the touchscreen’s previous mode. Multi-touch setup is paused. You can review the "
      "Support Report in Settings.";
};

// One row of the list, its lines top to bottom; the widget makes it one accessibility element.
struct TouchConnectionStatusRow {
  static constexpr std::string_view kSymbol = "display";
  static constexpr std::string_view kLiftSentence =
      "If the screen is clear, tap it once. If you’re touching it, lift your fingers first.";

  Uuid id{};
  // "2. Name", or "Touchscreen 2" without a name (positions count from 1).
  std::string nameLine{};
  std::string title{};
  // Only while the connection waits for the fingers to lift.
  std::optional<std::string_view> liftSentence{};
  std::optional<std::string_view> routeLine{};
  std::vector<std::string_view> evidence{};
  // The recovery note closes the row.
  bool showsRecoveryNote = false;

  // Every line of the row, in order, one per line: what assistive technology reads for it.
  std::string accessibleText() const;

  friend bool operator==(const TouchConnectionStatusRow&, const TouchConnectionStatusRow&) = default;
};

// One row per status, in the coordinator's order; empty for no status.
std::vector<TouchConnectionStatusRow> touchConnectionStatusRows(std::span<const TouchConnectionStatus> statuses);

}  // namespace orvelo
