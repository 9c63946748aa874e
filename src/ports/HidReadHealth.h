#pragma once
// What a HID device whose input reads can stop and restart by themselves (a node reopened after
// a read error) says about it: why reads are stopped now, and when that changes. Devices whose
// reads never stop that way do not implement it. Main thread only, like the device.

#include <functional>
#include <optional>
#include <string>

#include "ports/HidDevice.h"

namespace orvelo {

class HidReadHealth {
 public:
  virtual ~HidReadHealth() = default;
  // Why reads are stopped while they are being restarted ("reading stopped: Input/output error;
  // retrying"); none while they run.
  virtual std::optional<std::string> readFailure() const = 0;
  // Told on the main queue, never inline in a call of the caller's, whenever readFailure()
  // changes; an empty function unregisters.
  virtual void setReadFailureObserver(std::function<void()> observer) = 0;
};

}  // namespace orvelo
