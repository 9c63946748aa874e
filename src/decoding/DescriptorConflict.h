#pragma once
// Why another touch report ID of an attachment competes with the active descriptor input. Defined
// here because the descriptor input route produces two of its cases; the attachment's recovery
// record in connection names it TouchAttachmentRecovery::DescriptorConflict. Text values are the
// case names (JSON encodes and decodes them through EnumText).

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class DescriptorConflict {
  activeContacts,             // a competing report carried contacts
  unreadableReport,           // a competing report was unreadable or failed to decode
  invalidHybridFrame,         // an active hybrid frame was invalid
  missingHybridContinuation,  // an active hybrid frame's continuation never came
  hybridTransportFailure,     // an active hybrid report failed in transport
};

template <>
struct EnumText<DescriptorConflict> {
  using E = DescriptorConflict;
  static constexpr std::array<std::pair<E, std::string_view>, 5> entries{{
      {E::activeContacts, "activeContacts"},
      {E::unreadableReport, "unreadableReport"},
      {E::invalidHybridFrame, "invalidHybridFrame"},
      {E::missingHybridContinuation, "missingHybridContinuation"},
      {E::hybridTransportFailure, "hybridTransportFailure"},
  }};
};

}  // namespace orvelo
