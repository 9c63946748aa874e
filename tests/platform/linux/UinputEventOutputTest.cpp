#include "platform/linux/UinputEventOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "foundation/Logger.h"
#include "platform/linux/ChooseEventOutput.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Type = SynthEvent::Type;

// The real device: what a reader of its event node sees of a click.
TEST(UinputEventOutputTest, ADeviceReaderSeesTheClick) {
  if (!std::filesystem::exists(UinputEventOutput::kDefaultPath)) {
    GTEST_SKIP() << "/dev/uinput is missing: the uinput kernel module is not available here";
  }
  auto created = UinputEventOutput::create([] { return std::optional<Rect>(Rect(0, 0, 1920, 1080)); });
  ASSERT_TRUE(created.has_value()) << created.error();
  auto output = *created;
  const auto node = output->deviceNode();
  ASSERT_TRUE(node.has_value()) << "the system did not name the device's event node";

  // The node appears when the system's device manager has made it; retry for a bounded time.
  int fd = -1;
  const auto nodeDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((fd = ::open(node->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         std::chrono::steady_clock::now() < nodeDeadline) {
    ::poll(nullptr, 0, 20);
  }
  ASSERT_GE(fd, 0) << *node;
  libevdev* reader = nullptr;
  ASSERT_EQ(libevdev_new_from_fd(fd, &reader), 0);
  EXPECT_STREQ(libevdev_get_name(reader), UinputEventOutput::kDeviceName);

  for (const auto type : {Type::leftMouseDown, Type::leftMouseUp}) {
    auto event = output->createMouseEvent(std::nullopt, type, {960, 540}, MouseButton::left);
    ASSERT_TRUE(event.has_value());
    output->post(*event);
  }
  EXPECT_EQ(output->cursorPosition(), (Point{960, 540}));
  EXPECT_EQ(output->primaryButtonDown(), std::nullopt);

  std::vector<int> buttonValues;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (buttonValues.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    input_event event{};
    const int rc = libevdev_next_event(reader, LIBEVDEV_READ_FLAG_NORMAL, &event);
    if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
      if (event.type == EV_KEY && event.code == BTN_LEFT) buttonValues.push_back(event.value);
    } else if (rc == -EAGAIN) {
      pollfd watch{fd, POLLIN, 0};
      ::poll(&watch, 1, 1000);
    } else {
      break;
    }
  }
  EXPECT_EQ(buttonValues, (std::vector<int>{1, 0}));
  libevdev_free(reader);
  ::close(fd);
}

TEST(UinputEventOutputTest, ChoiceWithoutXOrUinputCannotCreateAndSaysWhyOnce) {
  testing::TemporaryFolder folder;
  CaptureLogSink log;
  EventOutputOptions options;
  // Display 65535 has no server socket.
  options.displayName = ":65535";
  options.uinputPath = (folder / "uinput").string();
  options.environment = [](std::string_view) { return std::optional<std::string>(); };
  const auto output = chooseEventOutput(options);

  const auto unavailable = std::dynamic_pointer_cast<UnavailableEventOutput>(output);
  ASSERT_NE(unavailable, nullptr);
  EXPECT_NE(unavailable->reason().find(":65535"), std::string::npos) << unavailable->reason();
  EXPECT_NE(unavailable->reason().find(options.uinputPath + ": No such file or directory"), std::string::npos)
      << unavailable->reason();
  EXPECT_FALSE(output->createMouseEvent(std::nullopt, Type::mouseMoved, {1, 1}, MouseButton::left).has_value());
  EXPECT_FALSE(output->createKeyboardEvent(std::nullopt, 33, true).has_value());
  EXPECT_FALSE(output->createScrollWheelEvent(std::nullopt, ScrollUnit::pixel, 1, 1).has_value());
  EXPECT_EQ(output->cursorPosition(), std::nullopt);

  std::size_t lines = 0;
  for (const auto& record : log.records()) {
    if (record.message.find("no input can be posted") != std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, 1u);
}

}  // namespace
}  // namespace orvelo
