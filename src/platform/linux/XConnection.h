#pragma once
// One Xlib connection of an X11 adapter, set up so that nothing X does ends the process.
//
// Xlib's default reaction to a protocol error or a lost connection is exit(). The first
// connection of the process installs handlers that log protocol errors instead (a window that
// vanished between two requests at debug level: it is the normal race of asking about other
// clients' windows), and every connection made here registers a per-display exit handler that
// marks it lost. A lost connection answers nothing further; its owner reports "unknown".
//
// Main thread only, like every adapter holding one.

#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"

struct _XDisplay;

namespace orvelo {

// Installs the process-wide logging handlers once; safe to call from every connection.
void installXlibErrorHandlers();

class XConnection {
 public:
  // Opens `displayName` (none: $DISPLAY); the error names the display that could not be opened.
  static Expected<std::unique_ptr<XConnection>, std::string> open(const std::optional<std::string>& displayName);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  _XDisplay* display() const { return display_; }
  // The socket to watch for events.
  int fd() const;
  bool lost() const { return lost_; }

 private:
  explicit XConnection(_XDisplay* display);
  static void onLost(_XDisplay* display, void* self);

  _XDisplay* display_;
  bool lost_ = false;
};

}  // namespace orvelo
