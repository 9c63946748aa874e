#pragma once
// SIGINT, SIGTERM and SIGHUP (unless ignored on entry) as a readable descriptor, for the runs of
// the program that quit on them.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

// SIGINT, SIGTERM and SIGHUP read from a descriptor on the main loop, so quitting runs on the main
// thread between two tasks like any other event. Blocked before any thread starts, so every
// thread inherits the mask and the signals reach only the descriptor. SIGHUP (the terminal that
// started the driver closing, or a session ending) quits like SIGTERM: by default it would end
// the process on the spot, with every captured touchscreen still held and the settings unwritten.
// Unless it was ignored on entry: that is nohup, asking the run to outlive its terminal.
class QuitSignals {
 public:
  static Expected<QuitSignals, std::string> block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Left out of the mask as well as the descriptor: a blocked signal is queued even while it
    // is ignored, and the descriptor would read it all the same.
    struct sigaction hangup {};
    const bool hangupIgnored = ::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler == SIG_IGN;
    if (!hangupIgnored) sigaddset(&set, SIGHUP);
    const std::string names = hangupIgnored ? "SIGINT and SIGTERM" : "SIGINT, SIGTERM and SIGHUP";
    if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
      return Unexpected("cannot block " + names + ": " + std::strerror(error));
    }
    // A shell starts a background job with SIGINT ignored, and an ignored signal is dropped
    // before it can wait on the descriptor; SIGINT and SIGTERM always quit this program, so take
    // them back.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) return Unexpected("cannot watch " + names + ": " + std::strerror(errno));
    return QuitSignals(fd);
  }
  QuitSignals(QuitSignals&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  QuitSignals& operator=(QuitSignals&&) = delete;
  ~QuitSignals() {
    if (fd_ >= 0) ::close(fd_);
  }

  int fd() const { return fd_; }
  // The signal waiting on the descriptor, if any.
  std::optional<int> take() const {
    signalfd_siginfo info{};
    if (::read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return std::nullopt;
    return static_cast<int>(info.ssi_signo);
  }

 private:
  explicit QuitSignals(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace orvelo
