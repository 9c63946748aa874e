#pragma once
// One XGetWindowProperty call and the buffer Xlib hands back, freed at scope exit. The value it
// gives is what the pure readers in X11WindowProperties take: the property's actual type and
// format, the item count and Xlib's bytes (format-32 items as C longs).
//
// A property that is absent, a window that is gone (BadWindow, which the process's handler logs
// at debug level) or a type other than the one asked for all give format 0 and no bytes. Ask
// for any type (kAnyPropertyType) to leave the type check to the reader.
//
// Same thread rules as the connection the display belongs to.

#include <cstdint>

#include "platform/linux/X11WindowProperties.h"

struct _XDisplay;

namespace orvelo {

class X11PropertyRead {
 public:
  // Xlib's AnyPropertyType.
  static constexpr unsigned long kAnyPropertyType = 0;

  // Reads at most `maxLongs` 32-bit units of `property` on `window`.
  X11PropertyRead(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type,
                  long maxLongs);
  ~X11PropertyRead();
  X11PropertyRead(const X11PropertyRead&) = delete;
  X11PropertyRead& operator=(const X11PropertyRead&) = delete;

  X11PropertyValue value() const;

 private:
  unsigned long type_ = 0;
  int format_ = 0;
  unsigned long count_ = 0;
  unsigned char* data_ = nullptr;
};

}  // namespace orvelo
