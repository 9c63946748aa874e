#pragma once
// Locks the session this process runs in through logind: GetSessionByPID for our own process id
// on logind's manager, then Lock on the session object it names (logind tells the session's
// screen locker). Used for the lock gesture, which is never a key on this desktop.
//
// Each lock opens its own connection to the system bus (the gesture is rare), and every call on
// it waits at most kCallTimeout, on the calling thread. When logind cannot be reached, knows no
// session for us or refuses, nothing happens and the reason is logged and answered.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/Logger.h"
#include "foundation/Result.h"

namespace orvelo {

class LogindSessionLock {
 public:
  static constexpr std::chrono::milliseconds kCallTimeout{1500};

  struct Options {
    // The system bus ("unix:path=…"); none: the system bus.
    std::optional<std::string> busAddress{};
    // The process whose session is locked; none: this process.
    std::optional<std::int32_t> pid{};
  };

  explicit LogindSessionLock(Options options) : options_(std::move(options)) {}

  // Locks the session; the error says which step failed.
  Expected<void, std::string> lock() const;

 private:
  Options options_;
  Logger logger_{"SessionLock"};
};

}  // namespace orvelo
