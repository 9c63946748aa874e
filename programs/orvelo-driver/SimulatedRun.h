#pragma once
// `orvelo-driver --simulate [FILE]`: the whole touch pipeline on the sim ports, replaying a HID
// recording through the real decoding, device layer, recognizer, coordinator and injector in
// virtual time, and printing every event the driver posts.
//
// The run touches nothing of the user's: the defaults are in memory, the application-support
// folder is a temporary one removed at exit, and the per-user folders point into it for the
// length of the run. The same recording always prints the same lines.

#include <filesystem>
#include <iosfwd>
#include <optional>

namespace orvelo {

// Exit status of a recording that cannot be replayed (missing, over its size cap, malformed).
inline constexpr int kUnusableRecordingStatus = 2;

// Replays `recording` (none: the built-in demonstration) and writes one line per posted event,
// then one summary line, to `out`. Problems go to `errors`, and a recording that cannot be
// replayed ends the run before anything is posted. Returns the exit status.
int runSimulation(const std::optional<std::filesystem::path>& recording, std::ostream& out, std::ostream& errors);

}  // namespace orvelo
