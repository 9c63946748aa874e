#include "platform/linux/LogindReplies.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

// Messages are built and sealed on a bus that never connects (a socket pair nobody answers).
class LogindRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    ASSERT_GE(sd_bus_new(&bus_), 0);
    ASSERT_GE(sd_bus_set_fd(bus_, fds_[0], fds_[0]), 0);
    sd_bus_negotiate_fds(bus_, 1);
    ASSERT_GE(sd_bus_start(bus_), 0);
  }
  void TearDown() override {
    // Not flushed: nobody reads the other end.
    sd_bus_close_unref(bus_);
    ::close(fds_[1]);
  }

  // A sealed message whose arguments `append` adds, read from its start.
  sd_bus_message* message(const std::function<void(sd_bus_message*)>& append) {
    sd_bus_message* m = nullptr;
    EXPECT_GE(sd_bus_message_new_signal(bus_, &m, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Reply"), 0);
    append(m);
    EXPECT_GE(sd_bus_message_seal(m, 1, 0), 0);
    messages_.emplace_back(m, sd_bus_message_unref);
    return m;
  }

  sd_bus* bus_ = nullptr;
  int fds_[2] = {-1, -1};
  std::vector<std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>> messages_;
};

// Only an argument of the expected type is an answer: a message that ends early must not read as
// "woke up" or as a descriptor.
TEST_F(LogindRepliesTest, OnlyAnArgumentOfTheExpectedTypeReadsAsAnAnswer) {
  const auto none = [](sd_bus_message*) {};
  const auto text = [](sd_bus_message* m) { sd_bus_message_append(m, "s", "/org/freedesktop/login1/session/_31"); };

  EXPECT_EQ(logindread::sleeping(message([](sd_bus_message* m) { sd_bus_message_append(m, "b", 1); })), true);
  EXPECT_EQ(logindread::sleeping(message([](sd_bus_message* m) { sd_bus_message_append(m, "b", 0); })), false);
  EXPECT_EQ(logindread::sleeping(message(none)), std::nullopt);
  EXPECT_EQ(logindread::sleeping(message(text)), std::nullopt);

  const auto withDescriptor = message([](sd_bus_message* m) { sd_bus_message_append(m, "h", STDERR_FILENO); });
  const auto fd = logindread::inhibitorDescriptor(withDescriptor);
  ASSERT_TRUE(fd);
  EXPECT_GE(*fd, 0);
  EXPECT_FALSE(logindread::inhibitorDescriptor(message(none)));
  EXPECT_FALSE(logindread::inhibitorDescriptor(message(text)));

  EXPECT_EQ(logindread::sessionPath(message([](sd_bus_message* m) {
              sd_bus_message_append(m, "o", "/org/freedesktop/login1/session/_31");
            })),
            "/org/freedesktop/login1/session/_31");
  EXPECT_EQ(logindread::sessionPath(message(none)), std::nullopt);
  EXPECT_EQ(logindread::sessionPath(message(text)), std::nullopt);
}

}  // namespace
}  // namespace orvelo
