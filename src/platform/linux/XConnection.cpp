#include "platform/linux/XConnection.h"

#include <cstdlib>
#include <mutex>

#include "foundation/Logger.h"

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace orvelo {

namespace {

int logProtocolError(Display*, XErrorEvent* error) {
  const Logger log("X11");
  if (error->error_code == BadWindow) {
    log.debug("X request {}.{} named a window that is gone", static_cast<int>(error->request_code),
              static_cast<int>(error->minor_code));
    return 0;
  }
  log.error("X protocol error {} on request {}.{} ignored", static_cast<int>(error->error_code),
            static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
  return 0;
}

// Returning lets Xlib go on to the display's exit handler instead of ending the process.
int logLostConnection(Display*) { return 0; }

}  // namespace

void installXlibErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(logProtocolError);
    XSetIOErrorHandler(logLostConnection);
  });
}

Expected<std::unique_ptr<XConnection>, std::string> XConnection::open(const std::optional<std::string>& displayName) {
  const char* name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return Unexpected(std::string("no X display (DISPLAY is not set)"));
  installXlibErrorHandlers();
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return Unexpected("cannot open the X display " + std::string(name));
  return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(_XDisplay* display) : display_(display) {
  XSetIOErrorExitHandler(display_, &XConnection::onLost, this);
}

XConnection::~XConnection() { XCloseDisplay(display_); }

int XConnection::fd() const { return ConnectionNumber(display_); }

void XConnection::onLost(_XDisplay*, void* self) {
  auto* connection = static_cast<XConnection*>(self);
  if (!connection->lost_) Logger("X11").error("X connection lost");
  connection->lost_ = true;
}

}  // namespace orvelo
