/*
 * Reads the keyboard auto-repeat delay and interval from the X server through XKB, on a connection
 * opened once at construction. Each query asks the server again; when the connection failed or was
 * lost, or the server gives no usable rate, the X defaults are returned instead.
 */
#include "platform/linux/LinuxInputPreferences.h"

#include "foundation/Logger.h"

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace orvelo {

LinuxInputPreferences::LinuxInputPreferences(const std::optional<std::string>& displayName) {
  auto connection = XConnection::open(displayName);
  if (!connection) {
    Logger("InputPreferences").notice("Key repeat timing unknown, using the X defaults: {}", pub(connection.error()));
    return;
  }
  connection_ = std::move(*connection);
}

std::optional<LinuxInputPreferences::Rate> LinuxInputPreferences::readRate() const {
  if (!connection_ || connection_->lost()) return std::nullopt;
  unsigned int delayMs = 0;
  unsigned int intervalMs = 0;
  // lost() is checked again after the request, since the connection can fail during it; a zero
  // interval counts as no rate.
  if (!XkbGetAutoRepeatRate(connection_->display(), XkbUseCoreKbd, &delayMs, &intervalMs) || connection_->lost() ||
      intervalMs == 0) {
    return std::nullopt;
  }
  // Milliseconds become seconds: a delay of 660 gives 0.66.
  return Rate{delayMs / 1000.0, intervalMs / 1000.0};
}

double LinuxInputPreferences::keyRepeatDelay() const {
  const auto rate = readRate();
  return rate ? rate->delay : kDefaultRepeatDelay;
}

double LinuxInputPreferences::keyRepeatInterval() const {
  const auto rate = readRate();
  return rate ? rate->interval : kDefaultRepeatInterval;
}

}  // namespace orvelo
