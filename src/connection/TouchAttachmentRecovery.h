#pragma once
// The per-attachment recovery record of the device layer. So far only the conflict kind it
// records; its fields join it with the capture policy.

#include "decoding/DescriptorConflict.h"

namespace orvelo {

struct TouchAttachmentRecovery {
  using DescriptorConflict = orvelo::DescriptorConflict;
};

}  // namespace orvelo
