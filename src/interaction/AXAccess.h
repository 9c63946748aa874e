#pragma once
// What every accessibility read of the touch-surface collector needs: the accessibility port and
// the uptime clock its deadlines are measured on, plus the port's system-wide element, made once
// per port (the first use anywhere in the process sets its messaging timeout; every AXAccess over
// the same port shares the element and that result).
//
// Cheap to copy (shared handles); safe to use from any thread.

#include <memory>

#include "foundation/Clock.h"
#include "ports/Accessibility.h"

namespace orvelo {

class AXAccess {
 public:
  // The system-wide element and the result of setting its messaging timeout.
  struct SystemWide {
    AccessibilityElementRef element;
    AXError timeout = AXError::failure;
  };

  AXAccess(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<const Clock> clock);

  Accessibility& port() const { return *accessibility_; }
  const Clock& clock() const { return *clock_; }
  double uptime() const { return clock_->uptime(); }
  // Past the deadline: the current uptime is at or after it.
  bool isPast(double deadline) const { return clock_->uptime() >= deadline; }

  // Made on first use, once per port, even under concurrent first uses.
  const SystemWide& systemWide() const;

  struct SharedSystemWide;

 private:
  std::shared_ptr<Accessibility> accessibility_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<SharedSystemWide> systemWide_;
};

}  // namespace orvelo
