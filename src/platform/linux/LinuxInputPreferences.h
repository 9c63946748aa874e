#pragma once
// Keyboard and mouse timing on Linux: the key-repeat delay and interval the X server's keyboard
// extension applies (read on every call, so `xset r rate` takes effect at once), and a fixed
// double-click interval of 0.4 s, the common toolkit default. Without an X connection, or when
// the server will not say, the X server's own defaults stand: a 0.66 s delay and a repeat every
// 0.04 s (25 per second).
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/XConnection.h"
#include "ports/InputPreferences.h"

namespace orvelo {

class LinuxInputPreferences final : public InputPreferences {
 public:
  static constexpr double kDefaultRepeatDelay = 0.66;
  static constexpr double kDefaultRepeatInterval = 0.04;
  static constexpr double kDoubleClickInterval = 0.4;

  // Opens a connection of its own to the display (none: $DISPLAY); without one the defaults hold.
  explicit LinuxInputPreferences(const std::optional<std::string>& displayName = std::nullopt);

  double keyRepeatDelay() const override;
  double keyRepeatInterval() const override;
  double doubleClickInterval() const override { return kDoubleClickInterval; }

 private:
  struct Rate {
    double delay;
    double interval;
  };
  std::optional<Rate> readRate() const;

  std::unique_ptr<XConnection> connection_;
};

}  // namespace orvelo
