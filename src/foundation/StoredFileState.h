#pragma once
// How a store found its file when it opened it. Every store tells "cannot read it now" from "read
// it and it is invalid", because the two ask for opposite care of what the user keeps there:
//
// - an invalid file (malformed, truncated, empty, oversized, out of the store's rules) will not
//   become valid by waiting; a store may keep it aside, byte for byte, and start afresh;
// - an unreadable file (no permission, a passing I/O error, a lock, something other than a
//   regular file at the path) may hold everything the user has; it is left exactly as it is, and
//   the store runs from memory for the rest of the run without ever writing over it.
//
// Plain values; any thread.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Files.h"
#include "foundation/Result.h"

namespace orvelo {

enum class StoredFileState {
  missing,     // no file yet: the store starts empty and creates it at its first write
  loaded,      // read and accepted
  unreadable,  // there, but could not be read now: left alone, the store runs from memory
  invalid,     // read (or measured) and refused
};

// What a failed capped read says about the file: a file larger than the cap was measured and is
// no file the store would accept (invalid); every other failure but a missing file is one of
// reading it now (unreadable).
constexpr StoredFileState storedFileStateAfter(files::FileErrorKind kind) {
  switch (kind) {
    case files::FileErrorKind::noSuchFile:
      return StoredFileState::missing;
    case files::FileErrorKind::tooLarge:
      return StoredFileState::invalid;
    case files::FileErrorKind::other:
    case files::FileErrorKind::notRegularFile:
    case files::FileErrorKind::locked:
      return StoredFileState::unreadable;
  }
  return StoredFileState::unreadable;
}

template <>
struct EnumText<StoredFileState> {
  static constexpr std::array<std::pair<StoredFileState, std::string_view>, 4> entries{{
      {StoredFileState::missing, "missing"},
      {StoredFileState::loaded, "loaded"},
      {StoredFileState::unreadable, "unreadable"},
      {StoredFileState::invalid, "invalid"},
  }};
};

}  // namespace orvelo
