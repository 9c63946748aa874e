/*
 * Opens the named X display and closes it again, reporting only whether opening worked.
 */
#include "XDisplayProbe.h"

#include <X11/Xlib.h>

namespace orvelo {

bool xDisplayAnswers(const std::string& name) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

}  // namespace orvelo
