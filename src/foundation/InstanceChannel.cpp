#include "foundation/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace orvelo {
namespace {

constexpr std::string_view kRequest = "show\n";
constexpr std::string_view kAnswer = "shown\n";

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
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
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

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

Expected<InstanceListener, std::string> InstanceListener::listen(const std::filesystem::path& path) {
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
  return InstanceListener(fd, path);
}

InstanceListener::InstanceListener(InstanceListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceListener& InstanceListener::operator=(InstanceListener&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

InstanceListener::~InstanceListener() { release(); }

void InstanceListener::release() noexcept {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  (void)::unlink(path_.c_str());
}

void InstanceListener::acceptPending(const std::function<void()>& show, std::chrono::milliseconds readTimeout) {
  while (fd_ >= 0) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: none left waiting
    }
    if (readExactly(client, kRequest, SteadyClock::now() + readTimeout)) {
      if (show) show();
      (void)writeAll(client, kAnswer);
    }
    ::close(client);
  }
}

bool askRunningInstanceToShow(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto address = addressOf(path);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto deadline = SteadyClock::now() + timeout;
  const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0 &&
                        writeAll(fd, kRequest) && readExactly(fd, kAnswer, deadline);
  ::close(fd);
  return answered;
}

}  // namespace orvelo
