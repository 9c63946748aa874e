#pragma once
// `orvelo-driver` without arguments: the tray application. The driver runs on Qt's event loop,
// with an icon in the tray whose panel shows the state of capture, the first-run window and Help.
// On an X display the toolkit runs on xcb (the overlays to come place themselves on the whole
// desktop, which needs X); without one the run ends at once with status 2 and a message naming
// --headless. SIGINT, SIGTERM, SIGHUP and the tray's Quit hand every touchscreen back to the
// system once, write the settings out and end the run with status 0.

#include <iosfwd>

namespace orvelo {

// Returns the exit status. `errors` hears why the run could not start.
int runTray(int argc, char** argv, std::ostream& errors);

}  // namespace orvelo
