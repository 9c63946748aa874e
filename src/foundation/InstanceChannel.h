#pragma once
// How a second start of the tray application reaches the one already running: a per-user local
// socket kInstanceSocketFileName beside the instance lock (in the private configuration folder,
// so only this user can connect). The running instance listens; a second start connects, asks
// it to show its panel and waits a bounded time for the answer.
//
// The protocol is one line each way: the request "show\n", the answer "shown\n". Anything else
// is refused (the connection is closed unanswered).
//
// The listener serves on the main queue without ever waiting on a client: each connection is
// read as its bytes arrive and closed at its own deadline, so clients that send nothing, slowly
// or too much never hold up touches, a proper second start or quitting. The request is a
// blocking call of the second start, made before it has any loop, bounded as a whole.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/Result.h"

namespace orvelo {

inline constexpr std::string_view kInstanceSocketFileName = "instance.socket";
inline constexpr std::string_view kPanelShownMessage = "Orvelo Driver is already running: its panel is shown.";
inline constexpr std::string_view kInstanceSilentMessage = "Orvelo Driver is running but does not answer.";
// The whole of a second start's exchange: connecting, asking and the answer.
inline constexpr std::chrono::milliseconds kInstanceAnswerTimeout{2000};

class InstanceListener {
 public:
  struct Limits {
    // How long a connection may take to send its request before it is closed unanswered.
    std::chrono::milliseconds requestDeadline{1000};
    // Connections waiting for their request at once; a new one beyond closes the oldest, so a
    // flood of silent ones costs a bounded number of descriptors and never locks out a real start.
    std::size_t waitingClients = 16;
  };

  // Listens at `path` and serves on `queue` (main thread only): `show` runs for each well-formed
  // request, before its answer. The caller holds the instance lock, so a socket file found there
  // was left by a process that ended: it is replaced, never a reason to refuse.
  static Expected<std::unique_ptr<InstanceListener>, std::string> listen(const std::filesystem::path& path,
                                                                         std::shared_ptr<MainQueue> queue,
                                                                         std::function<void()> show,
                                                                         Limits limits);
  static Expected<std::unique_ptr<InstanceListener>, std::string> listen(const std::filesystem::path& path,
                                                                         std::shared_ptr<MainQueue> queue,
                                                                         std::function<void()> show) {
    return listen(path, std::move(queue), std::move(show), Limits{});
  }

  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;
  // Stops listening, closes every waiting connection and removes the socket file. Main thread.
  ~InstanceListener();

 private:
  struct Client;
  InstanceListener(int fd, std::filesystem::path path, std::shared_ptr<MainQueue> queue, std::function<void()> show,
                   Limits limits);
  void acceptWaiting();
  void readFrom(Client& client);
  void drop(const Client& client);

  int fd_ = -1;
  std::filesystem::path path_;
  std::shared_ptr<MainQueue> queue_;
  std::function<void()> show_;
  Limits limits_;
  // Oldest first.
  std::vector<std::unique_ptr<Client>> clients_;
  std::unique_ptr<FdWatch> watch_;
};

// What became of asking the running instance.
enum class HandOver {
  // It showed its panel.
  shown,
  // Nothing listens at the path (a --headless driver holds the lock, or the socket is stale).
  nobodyListens,
  // Something listens but gave no answer in time (a stopped or hung instance).
  noAnswer,
};

// Asks the instance listening at `path` to show its panel, within `timeout` in all.
HandOver askRunningInstanceToShow(const std::filesystem::path& path,
                                  std::chrono::milliseconds timeout = kInstanceAnswerTimeout);

}  // namespace orvelo
