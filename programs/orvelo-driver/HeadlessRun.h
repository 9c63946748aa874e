#pragma once
// `orvelo-driver --headless`: the driver on the Linux desktop's own services, without a
// window toolkit. The application shell decides as it would with windows and logs what each
// window would show. SIGINT, SIGTERM and SIGHUP hand every touchscreen back to the system, write
// the settings out and end the run with status 0.

#include <iosfwd>

namespace orvelo {

// Runs until SIGINT, SIGTERM or SIGHUP; returns the exit status. `errors` hears why the run could not
// start (another instance running, say).
int runHeadless(std::ostream& errors);

}  // namespace orvelo
