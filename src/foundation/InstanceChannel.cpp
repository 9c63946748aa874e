#include "foundation/InstanceChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace orvelo {
namespace {

constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kAnswer = "shown\n";
// What one read of a waiting connection takes at most: more than the request, so a request with
// anything after it is seen whole and refused.
constexpr std::size_t kReadChunk = 64;
// How long a second start waits before it tries again to get into a listener whose queue of
// connections is full.
constexpr int kConnectRetryMilliseconds = 20;

using SteadyClock = std::chrono::steady_clock;

std::optional<sockaddr_un> addressOf(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The terminating zero must fit too.
  if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

int remainingMilliseconds(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads until `expected.size()` bytes arrived, the peer closed, or the deadline passed; true
// when exactly `expected` arrived.
bool readExactly(int fd, std::string_view expected, SteadyClock::time_point deadline) {
  std::string received;
  char buffer[16];
  while (received.size() < expected.size()) {
    pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&waiting, 1, remainingMilliseconds(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const auto want = std::min(sizeof buffer, expected.size() - received.size());
    const ssize_t got = ::recv(fd, buffer, want, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received == expected;
}

// Never waits: a line this short always fits a fresh connection's buffer, and one that does not
// take it is given up.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

enum class Connected { yes, nobodyListens, notInTime };

// Connects the non-blocking `fd`. A listener that stopped accepting still takes connections
// into its queue until that is full; then a local socket refuses with EAGAIN (it never reports
// a connection in progress), and the try is repeated until the deadline.
Connected connectBy(int fd, const sockaddr_un& address, SteadyClock::time_point deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Connected::yes;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return Connected::nobodyListens;
    const int left = remainingMilliseconds(deadline);
    if (left == 0) return Connected::notInTime;
    (void)::poll(nullptr, 0, std::min(left, kConnectRetryMilliseconds));
  }
}

}  // namespace

// One accepted connection until it sent its request, was refused or reached its deadline.
struct InstanceListener::Client {
  explicit Client(int descriptor) : fd(descriptor) {}
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client() {
    if (deadline) deadline->cancel();
    watch.reset();
    ::close(fd);
  }

  int fd;
  // What arrived of the request; never more than the request itself.
  std::string received;
  std::unique_ptr<FdWatch> watch;
  std::shared_ptr<WorkItem> deadline;
};

Expected<std::unique_ptr<InstanceListener>, std::string> InstanceListener::listen(const std::filesystem::path& path,
                                                                                  std::shared_ptr<MainQueue> queue,
                                                                                  std::function<void()> show,
                                                                                  Limits limits) {
  const auto address = addressOf(path);
  if (!address) return Unexpected("the socket path is too long: " + path.string());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Unexpected(std::string("cannot create a socket: ") + std::strerror(errno));
  // Left by an instance that ended (the lock says none runs now).
  (void)::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 || ::listen(fd, 4) != 0) {
    const int error = errno;
    ::close(fd);
    return Unexpected("cannot listen at " + path.string() + ": " + std::strerror(error));
  }
  std::unique_ptr<InstanceListener> listener(
      new InstanceListener(fd, path, std::move(queue), std::move(show), limits));
  listener->watch_ = listener->queue_->watchReadable(fd, [raw = listener.get()] { raw->acceptWaiting(); });
  return listener;
}

InstanceListener::InstanceListener(int fd, std::filesystem::path path, std::shared_ptr<MainQueue> queue,
                                   std::function<void()> show, Limits limits)
    : fd_(fd), path_(std::move(path)), queue_(std::move(queue)), show_(std::move(show)), limits_(limits) {}

InstanceListener::~InstanceListener() {
  watch_.reset();
  clients_.clear();
  ::close(fd_);
  (void)::unlink(path_.c_str());
}

void InstanceListener::acceptWaiting() {
  for (;;) {
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // A connection given up before it was taken leaves the others waiting.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none left waiting
    }
    if (!clients_.empty() && clients_.size() >= limits_.waitingClients) clients_.erase(clients_.begin());
    auto client = std::make_unique<Client>(fd);
    Client* raw = client.get();
    raw->watch = queue_->watchReadable(fd, [this, raw] { readFrom(*raw); });
    raw->deadline = queue_->postAfter(std::chrono::duration<double>(limits_.requestDeadline).count(),
                                      [this, raw] { drop(*raw); });
    clients_.push_back(std::move(client));
  }
}

void InstanceListener::readFrom(Client& client) {
  char buffer[kReadChunk];
  const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    drop(client);  // closed before its request was whole, or failed
    return;
  }
  client.received.append(buffer, static_cast<std::size_t>(got));
  if (client.received == kRequest) {
    if (show_) show_();
    (void)writeAll(client.fd, kAnswer);
    drop(client);
    return;
  }
  // Anything that is not the beginning of the request, longer requests included.
  if (!kRequest.starts_with(client.received)) drop(client);
}

void InstanceListener::drop(const Client& client) {
  std::erase_if(clients_, [&client](const std::unique_ptr<Client>& each) { return each.get() == &client; });
}

HandOver askRunningInstanceToShow(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto address = addressOf(path);
  if (!address) return HandOver::nobodyListens;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOver::nobodyListens;
  const auto deadline = SteadyClock::now() + timeout;
  HandOver outcome = HandOver::noAnswer;
  switch (connectBy(fd, *address, deadline)) {
    case Connected::yes:
      if (writeAll(fd, kRequest) && readExactly(fd, kAnswer, deadline)) outcome = HandOver::shown;
      break;
    case Connected::nobodyListens:
      outcome = HandOver::nobodyListens;
      break;
    case Connected::notInTime:
      break;
  }
  ::close(fd);
  return outcome;
}

}  // namespace orvelo
