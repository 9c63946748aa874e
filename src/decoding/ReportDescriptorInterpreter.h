#pragma once
// The interface through which the device layer drives an element interpreter: it forwards every
// element value of a captured touchscreen, one call per value in delivery order, with the contact
// slot the element belongs to, and receives frames back. HIDReportParser is its implementation.
//
// Threading: main thread only. Callbacks run synchronously inside the call that produced them
// (handleElement() or a watchdog action on the main queue) and may call back into the
// interpreter, resetInputState() included.

#include <cstdint>
#include <functional>

#include "decoding/TouchPoint.h"

namespace orvelo {

class ReportDescriptorInterpreter {
 public:
  // Receives one frame: contacts sorted by contactID; empty means nothing touches. The frame is
  // only borrowed for the duration of the call: copy it to keep it.
  using FrameHandler = std::function<void(const TouchFrame& frame)>;

  virtual ~ReportDescriptorInterpreter() = default;

  // The frame callback (absent: frames are built but go nowhere). Replacing or clearing it is
  // allowed at any time, from inside a callback too.
  virtual void setOnFrame(FrameHandler handler) = 0;
  virtual FrameHandler onFrame() const = 0;

  // Starts a new input stream: partial contacts and pending timers of the old one are dropped.
  virtual void resetInputState() = 0;
  // Moves on with every resetInputState(). The values received before are gone then, so the
  // device layer has the port deliver the next report whole when it sees this change.
  virtual std::uint64_t inputGeneration() const = 0;

  // One element value. `value` is the element's integer value. The frame boundaries of a report
  // (Contact Count, Scan Time) come after its other values; when one report carries both, the
  // second one follows the first directly and they close one frame together.
  virtual void handleElement(std::uint32_t usagePage, std::uint32_t usage, std::int64_t value,
                             std::uint8_t contactSlot) = 0;
};

}  // namespace orvelo
