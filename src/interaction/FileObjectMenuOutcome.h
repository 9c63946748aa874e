#pragma once
// How a file object menu continuation ended. The coordinator writes the text into its hand-off
// log line, so the texts are fixed.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class FileObjectMenuOutcome {
  ready,                // the menu was dismissed and the same object is under the contact again, unchanged
  identityUnavailable,  // not a file browser object request with an identity; nothing was touched
  cancelled,            // the lease was inactive at the start or when the wait for the object ended
  sourceChanged,        // the object, its root, its window or the context changed (or was unreadable) first
  menuUnavailable,      // no menu near the contact, or the context stopped being current around the search
  cancelUnsupported,    // the menu's actions could not be read or do not include dismissal
  timedOut,             // the menu was dismissed but the object was not confirmed in time, lease active
};

template <>
struct EnumText<FileObjectMenuOutcome> {
  using O = FileObjectMenuOutcome;
  static constexpr std::array<std::pair<O, std::string_view>, 7> entries{{
      {O::ready, "ready"},
      {O::identityUnavailable, "identityUnavailable"},
      {O::cancelled, "cancelled"},
      {O::sourceChanged, "sourceChanged"},
      {O::menuUnavailable, "menuUnavailable"},
      {O::cancelUnsupported, "cancelUnsupported"},
      {O::timedOut, "timedOut"},
  }};
};

}  // namespace orvelo
