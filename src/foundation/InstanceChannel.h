#pragma once
// How a second start of the tray application reaches the one already running: a per-user local
// socket kInstanceSocketFileName beside the instance lock (in the private configuration folder,
// so only this user can connect). The running instance listens; a second start connects, asks
// it to show its panel and waits a bounded time for the answer.
//
// The protocol is one line each way: the request "show\n", the answer "shown\n". Anything else
// is refused (the connection is closed unanswered).
//
// The listener is served on the main thread (watch fd() for readable); the request is a blocking
// call of the second start, made before it has any loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace orvelo {

inline constexpr std::string_view kInstanceSocketFileName = "instance.socket";
inline constexpr std::string_view kPanelShownMessage = "Orvelo Driver is already running: its panel is shown.";
// How long a second start waits for the running instance to connect and answer.
inline constexpr std::chrono::milliseconds kInstanceAnswerTimeout{3000};

class InstanceListener {
 public:
  // Listens at `path`. The caller holds the instance lock, so a socket file found there was left
  // by a process that ended: it is replaced, never a reason to refuse.
  static Expected<InstanceListener, std::string> listen(const std::filesystem::path& path);

  InstanceListener(InstanceListener&& other) noexcept;
  InstanceListener& operator=(InstanceListener&& other) noexcept;
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  // Stops listening and removes the socket file.
  ~InstanceListener();

  // Readable when a second start is connecting.
  int fd() const { return fd_; }
  // Takes every waiting connection; for each well-formed request calls `show`, then answers.
  // Each request is read for at most `readTimeout`, so a client that sends nothing stalls the
  // caller no longer than that.
  void acceptPending(const std::function<void()>& show,
                     std::chrono::milliseconds readTimeout = std::chrono::milliseconds(250));

 private:
  InstanceListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void release() noexcept;

  int fd_ = -1;
  std::filesystem::path path_;
};

// Asks the instance listening at `path` to show its panel. True when it answered that it did
// within `timeout`; false when nothing listens there (a --headless driver holds the lock, or the
// socket is stale) or it did not answer in time.
bool askRunningInstanceToShow(const std::filesystem::path& path,
                              std::chrono::milliseconds timeout = kInstanceAnswerTimeout);

}  // namespace orvelo
