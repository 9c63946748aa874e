#pragma once
// Report-level listening to a touchscreen before it is captured: the report descriptor, the
// decoder of the one touch report listened to, the buffer the reports arrive in, the last report
// time, the press/release tracker and, for a single-slot hybrid report, its frame assembler.
// Owned by the attachment record (one at most); the buffer lives as long as this object, so the
// report callback that writes into it must be removed before the object goes. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "connection/InputReportBuffer.h"
#include "decoding/DescriptorTouchReport.h"
#include "decoding/HybridTouchObservation.h"
#include "decoding/PassiveDescriptorContact.h"

namespace orvelo {

class PassiveDescriptorInput {
 public:
  PassiveDescriptorInput(std::vector<std::uint8_t> descriptor, DescriptorTouchReport decoder, const HidDevice& device)
      : descriptor(std::move(descriptor)),
        decoder(std::move(decoder)),
        buffer(device, InputReportBuffer::kTouchscreenFallback, InputReportBuffer::kTouchscreenLimit) {}
  PassiveDescriptorInput(const PassiveDescriptorInput&) = delete;
  PassiveDescriptorInput& operator=(const PassiveDescriptorInput&) = delete;

  std::vector<std::uint8_t> descriptor;
  DescriptorTouchReport decoder;
  InputReportBuffer buffer;
  std::uint64_t lastTimestamp = 0;  // host ticks of the last report taken in order
  PassiveDescriptorContact contact;
  std::optional<HybridTouchObservation> hybrid;  // only for a single-slot hybrid report

  // A touch is under way on this input: a contact down, a release still awaited, or a hybrid
  // frame half assembled.
  bool hasContactsInProgress() const {
    return contact.isDown || contact.waitingForRelease || (hybrid && hybrid->hasFrameInProgress());
  }
};

}  // namespace orvelo
