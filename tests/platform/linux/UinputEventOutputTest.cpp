#include "platform/linux/UinputEventOutput.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <filesystem>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "platform/linux/ChooseEventOutput.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Type = SynthEvent::Type;

// What the fake devices saw and what they are told to answer, shared by every device made.
struct FakeUinput {
  struct Write {
    int device = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    friend bool operator==(const Write&, const Write&) = default;
  };
  std::vector<Write> writes;
  // Answers of the next writes (0 or a negative errno); empty: success.
  std::deque<int> answers;
  // Answers of the next makes (an error text, or empty for success); empty: success.
  std::deque<std::string> makeErrors;
  int made = 0;
  int alive = 0;
};

class FakeUinputDevice final : public UinputDevice {
 public:
  FakeUinputDevice(std::shared_ptr<FakeUinput> state, int number) : state_(std::move(state)), number_(number) {
    ++state_->alive;
  }
  ~FakeUinputDevice() override { --state_->alive; }
  int write(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
    int answer = 0;
    if (!state_->answers.empty()) {
      answer = state_->answers.front();
      state_->answers.pop_front();
    }
    if (answer == 0) state_->writes.push_back({number_, type, code, value});
    return answer;
  }
  std::optional<std::string> node() const override { return "/dev/input/event" + std::to_string(number_); }

 private:
  std::shared_ptr<FakeUinput> state_;
  int number_;
};

struct RecoveringOutput {
  std::shared_ptr<FakeUinput> fake = std::make_shared<FakeUinput>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<UinputEventOutput> output;

  RecoveringOutput() {
    UinputDeviceFactory factory = [fake = fake]() -> Expected<std::unique_ptr<UinputDevice>, std::string> {
      if (!fake->makeErrors.empty()) {
        auto error = fake->makeErrors.front();
        fake->makeErrors.pop_front();
        if (!error.empty()) return Unexpected(std::move(error));
      }
      return std::make_unique<FakeUinputDevice>(fake, ++fake->made);
    };
    auto created = UinputEventOutput::create(
        std::move(factory), [] { return std::optional<Rect>(Rect(0, 0, 1920, 1080)); }, {}, clock);
    EXPECT_TRUE(created.has_value());
    output = *created;
  }

  bool post(Type type, Point at = {100, 100}) {
    const auto button = type == Type::rightMouseDown || type == Type::rightMouseUp ? MouseButton::right
                                                                                   : MouseButton::left;
    auto event = output->createMouseEvent(std::nullopt, type, at, button);
    if (!event) return false;
    output->post(*event);
    return true;
  }
  bool buttonWritten(int device, std::uint16_t code, std::int32_t value) const {
    for (const auto& write : fake->writes) {
      if (write.device == device && write.type == EV_KEY && write.code == code && write.value == value) return true;
    }
    return false;
  }
};

// One EIO while a button is held: the button is released, the device goes and comes back after
// the back-off on the injected clock, unavailable meanwhile, and later events reach the new device.
TEST(UinputEventOutputTest, AWriteErrorReleasesTheKeysAndRecreatesTheDeviceAfterTheBackOff) {
  CaptureLogSink log;
  RecoveringOutput r;
  ASSERT_TRUE(r.post(Type::leftMouseDown));
  ASSERT_TRUE(r.buttonWritten(1, BTN_LEFT, 1));

  r.fake->answers = {-EIO};
  EXPECT_TRUE(r.post(Type::leftMouseDragged, {200, 200}));
  EXPECT_TRUE(r.buttonWritten(1, BTN_LEFT, 0)) << "the held button was not released";
  EXPECT_EQ(r.fake->alive, 0);
  EXPECT_EQ(r.output->unavailableReason(), "the uinput device failed (Input/output error); recreating it");
  EXPECT_TRUE(log.contains("uinput write failed (Input/output error)", "EventOutput"));

  // Down until half a second has passed: nothing is created, and what arrives is dropped.
  r.clock->advance(0.49);
  EXPECT_FALSE(r.post(Type::leftMouseUp));
  r.output->post(SynthEvent{.type = Type::leftMouseUp});
  EXPECT_EQ(r.fake->made, 1);
  EXPECT_EQ(r.output->droppedWhileDown(), 2u);

  r.clock->advance(0.01);
  ASSERT_TRUE(r.post(Type::rightMouseDown, {300, 300}));
  EXPECT_EQ(r.fake->made, 2);
  EXPECT_EQ(r.output->unavailableReason(), std::nullopt);
  EXPECT_EQ(r.output->deviceNode(), "/dev/input/event2");
  EXPECT_TRUE(r.buttonWritten(2, BTN_RIGHT, 1));
  // Nothing from before the failure is sent again.
  EXPECT_FALSE(r.buttonWritten(2, BTN_LEFT, 0));
  EXPECT_FALSE(r.buttonWritten(2, BTN_LEFT, 1));
  EXPECT_TRUE(log.contains("uinput device is back after 0.5 s; 2 events dropped meanwhile", "EventOutput"));
}

TEST(UinputEventOutputTest, InterruptedWritesAreRetriedAndOnlyPersistentOnesTakeTheDeviceDown) {
  RecoveringOutput r;
  r.fake->answers = {-EAGAIN, -EINTR, -EAGAIN};
  ASSERT_TRUE(r.post(Type::leftMouseDown));
  EXPECT_TRUE(r.buttonWritten(1, BTN_LEFT, 1));
  EXPECT_EQ(r.fake->alive, 1);
  EXPECT_EQ(r.output->unavailableReason(), std::nullopt);

  r.fake->answers.assign(UinputEventOutput::kWriteAttempts, -EAGAIN);
  EXPECT_TRUE(r.post(Type::leftMouseUp));
  EXPECT_EQ(r.fake->alive, 0);
  EXPECT_NE(r.output->unavailableReason(), std::nullopt);
}

// A device that cannot be made again is tried after 0.5, 1, 2 ... seconds, never more than 30
// apart; once back and written to, the next failure waits half a second again.
TEST(UinputEventOutputTest, RecreationBacksOffDoublingUpToThirtySeconds) {
  RecoveringOutput r;
  r.fake->answers = {-ENODEV};
  EXPECT_TRUE(r.post(Type::mouseMoved));
  r.fake->makeErrors.assign(8, "/dev/uinput: Permission denied");
  std::vector<double> waits;
  double last = r.clock->uptime();
  for (int step = 0; step < 2000 && r.fake->made == 1; ++step) {
    r.clock->advance(0.25);
    const auto makesBefore = r.fake->makeErrors.size();
    (void)r.post(Type::mouseMoved);
    if (r.fake->makeErrors.size() != makesBefore || r.fake->made != 1) {
      waits.push_back(r.clock->uptime() - last);
      last = r.clock->uptime();
    }
  }
  EXPECT_EQ(waits, (std::vector<double>{0.5, 1, 2, 4, 8, 16, 30, 30, 30}));
  EXPECT_EQ(r.fake->made, 2);
  EXPECT_EQ(r.output->unavailableReason(), std::nullopt);

  r.fake->answers = {-EIO};
  EXPECT_TRUE(r.post(Type::mouseMoved));
  r.clock->advance(0.5);
  EXPECT_TRUE(r.post(Type::mouseMoved));
  EXPECT_EQ(r.fake->made, 3);
}

// A recreated device that fails its very first write again (the node keeps refusing): each
// failure doubles the pause, never past 30 s, so pointer and keys come back within half a minute
// of the device working again.
TEST(UinputEventOutputTest, ARecreatedDeviceThatFailsAtOnceBacksOffUpToThirtySeconds) {
  RecoveringOutput r;
  std::vector<double> waits;
  double downAt = r.clock->uptime();
  r.fake->answers = {-EIO};
  EXPECT_TRUE(r.post(Type::mouseMoved));
  for (int step = 0; step < 2000 && waits.size() < 9; ++step) {
    r.clock->advance(0.25);
    const int madeBefore = r.fake->made;
    r.fake->answers = {-EIO};  // the recreated device fails its first write
    (void)r.post(Type::mouseMoved);
    if (r.fake->made != madeBefore) {
      waits.push_back(r.clock->uptime() - downAt);
      downAt = r.clock->uptime();
    }
  }
  EXPECT_EQ(waits, (std::vector<double>{0.5, 1, 2, 4, 8, 16, 30, 30, 30}));
}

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
