#include "foundation/InstanceChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <future>

#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using orvelo::testing::TemporaryFolder;

// Serves the listener on this thread until the asking side finished; returns how often it
// showed the panel.
int serveUntil(InstanceListener& listener, std::future<bool>& asked) {
  int shown = 0;
  while (asked.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    pollfd waiting{.fd = listener.fd(), .events = POLLIN, .revents = 0};
    if (::poll(&waiting, 1, 100) > 0) listener.acceptPending([&shown] { ++shown; });
  }
  return shown;
}

TEST(InstanceChannel, ASecondStartHasTheRunningInstanceShowItsPanel) {
  TemporaryFolder folder;
  const auto path = folder / std::string(kInstanceSocketFileName);
  auto listener = InstanceListener::listen(path);
  ASSERT_TRUE(listener) << listener.error();
  auto asked = std::async(std::launch::async, [&path] { return askRunningInstanceToShow(path); });
  EXPECT_EQ(serveUntil(*listener, asked), 1);
  EXPECT_TRUE(asked.get());
}

TEST(InstanceChannel, ASocketLeftByAnEndedInstanceNeitherAnswersNorBlocksTheNextStart) {
  TemporaryFolder folder;
  const auto path = folder / std::string(kInstanceSocketFileName);
  EXPECT_FALSE(askRunningInstanceToShow(path, std::chrono::milliseconds(200))) << "nothing there";
  {
    // A socket file bound by a process that ended without removing it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(askRunningInstanceToShow(path, std::chrono::milliseconds(200))) << "a stale socket";

  auto listener = InstanceListener::listen(path);
  ASSERT_TRUE(listener) << listener.error();
  auto asked = std::async(std::launch::async, [&path] { return askRunningInstanceToShow(path); });
  EXPECT_EQ(serveUntil(*listener, asked), 1);
  EXPECT_TRUE(asked.get());
}

TEST(InstanceChannel, ARequestOtherThanShowIsClosedUnanswered) {
  TemporaryFolder folder;
  const auto path = folder / std::string(kInstanceSocketFileName);
  auto listener = InstanceListener::listen(path);
  ASSERT_TRUE(listener) << listener.error();
  auto asked = std::async(std::launch::async, [&path] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
    (void)::send(fd, "quit\n", 5, MSG_NOSIGNAL);
    char answer[16];
    const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    ::close(fd);
    return got > 0;
  });
  EXPECT_EQ(serveUntil(*listener, asked), 0);
  EXPECT_FALSE(asked.get()) << "answered a request it should refuse";
}

TEST(InstanceChannel, APathTooLongForASocketIsRefusedNotCut) {
  TemporaryFolder folder;
  const auto path = folder / std::string(120, 'x') / std::string(kInstanceSocketFileName);
  const auto listener = InstanceListener::listen(path);
  ASSERT_FALSE(listener);
  EXPECT_NE(listener.error().find("too long"), std::string::npos) << listener.error();
  EXPECT_FALSE(askRunningInstanceToShow(path, std::chrono::milliseconds(200)));
}

TEST(InstanceChannel, TheSocketFileGoesWithTheListener) {
  TemporaryFolder folder;
  const auto path = folder / std::string(kInstanceSocketFileName);
  {
    auto listener = InstanceListener::listen(path);
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace orvelo
