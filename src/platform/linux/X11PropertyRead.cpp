#include "platform/linux/X11PropertyRead.h"

#include <span>

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/Xlib.h>

namespace orvelo {

X11PropertyRead::X11PropertyRead(_XDisplay* display, unsigned long window, unsigned long property,
                                 unsigned long type, long maxLongs) {
  unsigned long after = 0;
  if (XGetWindowProperty(display, window, property, 0, maxLongs, False, type, &type_, &format_, &count_, &after,
                         &data_) != Success) {
    data_ = nullptr;
  }
  if (data_ == nullptr) {
    type_ = 0;
    format_ = 0;
    count_ = 0;
  }
}

X11PropertyRead::~X11PropertyRead() {
  if (data_ != nullptr) XFree(data_);
}

X11PropertyValue X11PropertyRead::value() const {
  if (data_ == nullptr) return {};
  // Xlib's buffer holds `count` items of the format's in-memory size (a long for format 32).
  const std::size_t itemSize = format_ == 32 ? sizeof(long) : static_cast<std::size_t>(format_ / 8);
  return {format_, count_, std::span<const std::uint8_t>(data_, count_ * itemSize),
          static_cast<std::uint32_t>(type_)};
}

}  // namespace orvelo
