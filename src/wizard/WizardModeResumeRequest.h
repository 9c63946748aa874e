#pragma once
// A Device Mode write the setup run is to resume after the run was prepared again (for example
// once the display came back): which HID attachment, and the report it was about to write. Held
// by the coordinator; a value, main thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/Uuid.h"

namespace orvelo {

struct WizardModeResumeRequest {
  Uuid attachment;                       // the HID attachment's identifier
  std::vector<std::uint8_t> reportBytes;  // report ID followed by payload

  // The same attachment and the same report; an absent attachment or report never matches.
  bool matches(const std::optional<Uuid>& otherAttachment,
               const std::optional<std::vector<std::uint8_t>>& otherReportBytes) const {
    return otherAttachment == attachment && otherReportBytes && *otherReportBytes == reportBytes;
  }

  friend bool operator==(const WizardModeResumeRequest&, const WizardModeResumeRequest&) = default;
};

}  // namespace orvelo
