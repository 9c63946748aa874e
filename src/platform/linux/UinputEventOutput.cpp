/*
 * Builds the real uinput device with libevdev and drives it for UinputEventOutput. Events from the
 * encoder pass through write(), which retries transient errors and tracks held EV_KEY codes. On
 * any other failure write() hands over to takeDown(), which releases those keys, drops the device
 * and schedules a retry. ensureDevice() runs at the head of each post, intent, warp and creation
 * check, and recreates the device through the stored factory once nextAttempt_ has passed.
 */
#include "platform/linux/UinputEventOutput.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace orvelo {

namespace {

// Callers pass positive errno values, so libevdev's negative results are negated before they reach
// this.
std::string errnoText(int error) { return std::strerror(error); }

// Describes the device: what it can send, and nothing else, so the input stack classifies it as
// an absolute pointer with a keyboard.
void describeDevice(libevdev* device) {
  libevdev_set_name(device, UinputEventOutput::kDeviceName);
  libevdev_set_id_bustype(device, BUS_VIRTUAL);
  libevdev_enable_event_type(device, EV_SYN);
  libevdev_enable_event_type(device, EV_KEY);
  libevdev_enable_event_code(device, EV_KEY, BTN_LEFT, nullptr);
  libevdev_enable_event_code(device, EV_KEY, BTN_RIGHT, nullptr);
  std::set<std::uint16_t> keys;
  // Each code from 0 to 127 that linuxKeyFor maps contributes its evdev code; the set merges codes
  // that several inputs share, so each one is enabled once.
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (const auto key = linuxKeyFor(code)) keys.insert(key->evdevCode);
  }
  // The modifiers and the super key are enabled as well, so the device can press the modifiers of
  // chords and of event flags.
  for (const auto modifier : kLinuxModifiers) keys.insert(linuxKeyFor(modifier).evdevCode);
  keys.insert(superKey().evdevCode);
  for (const auto key : keys) libevdev_enable_event_code(device, EV_KEY, key, nullptr);
  libevdev_enable_event_type(device, EV_ABS);
  // Both axes run from 0 to kAbsoluteMaximum, the range UinputEncoder scales positions into; fuzz,
  // flat and resolution stay zero from the value initialisation.
  input_absinfo axis{};
  axis.minimum = 0;
  axis.maximum = UinputEncoder::kAbsoluteMaximum;
  libevdev_enable_event_code(device, EV_ABS, ABS_X, &axis);
  libevdev_enable_event_code(device, EV_ABS, ABS_Y, &axis);
  libevdev_enable_event_type(device, EV_REL);
  for (const auto code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES}) {
    libevdev_enable_event_code(device, EV_REL, code, nullptr);
  }
}

// A device made on the uinput node; destroying it removes the device from the system.
class LibevdevUinputDevice final : public UinputDevice {
 public:
  // Owns the fd, the libevdev description and the uinput handle; the destructor releases them in
  // the reverse order of their creation.
  LibevdevUinputDevice(int fd, libevdev* device, libevdev_uinput* uinput)
      : fd_(fd), device_(device), uinput_(uinput) {}
  ~LibevdevUinputDevice() override {
    libevdev_uinput_destroy(uinput_);
    libevdev_free(device_);
    ::close(fd_);
  }
  LibevdevUinputDevice(const LibevdevUinputDevice&) = delete;
  LibevdevUinputDevice& operator=(const LibevdevUinputDevice&) = delete;

  // Returns libevdev's result unchanged, 0 or a negative errno, which UinputEventOutput::write
  // either retries or treats as a failure.
  int write(std::uint16_t type, std::uint16_t code, std::int32_t value) override {
    return libevdev_uinput_write_event(uinput_, type, code, value);
  }
  std::optional<std::string> node() const override {
    const char* node = libevdev_uinput_get_devnode(uinput_);
    if (node == nullptr) return std::nullopt;
    return std::string(node);
  }

 private:
  int fd_;
  libevdev* device_;
  libevdev_uinput* uinput_;
};

// Each failure path releases what was already acquired: the fd alone when libevdev_new fails, the
// description and the fd when creation fails. The node is opened with O_NONBLOCK, so writes can
// return -EAGAIN, which write() retries. Creation reports a negative errno, hence -created.
Expected<std::unique_ptr<UinputDevice>, std::string> makeUinputDevice(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Unexpected(path + ": " + errnoText(errno));
  libevdev* device = libevdev_new();
  if (device == nullptr) {
    ::close(fd);
    return Unexpected(std::string("libevdev: out of memory"));
  }
  describeDevice(device);
  libevdev_uinput* uinput = nullptr;
  const int created = libevdev_uinput_create_from_device(device, fd, &uinput);
  if (created < 0) {
    libevdev_free(device);
    ::close(fd);
    return Unexpected(path + ": cannot create the device: " + errnoText(-created));
  }
  return std::make_unique<LibevdevUinputDevice>(fd, device, uinput);
}

}  // namespace

UinputDeviceFactory uinputDeviceFactory(std::string path) {
  // The path is moved into the closure, so every recreation opens the same node.
  return [path = std::move(path)] { return makeUinputDevice(path); };
}

Expected<std::shared_ptr<UinputEventOutput>, std::string> UinputEventOutput::create(
    UinputEncoder::DesktopBounds desktopBounds, const std::string& path, DesktopOutputHooks hooks,
    std::shared_ptr<const Clock> clock) {
  return create(uinputDeviceFactory(path), std::move(desktopBounds), std::move(hooks), std::move(clock));
}

Expected<std::shared_ptr<UinputEventOutput>, std::string> UinputEventOutput::create(
    UinputDeviceFactory factory, UinputEncoder::DesktopBounds desktopBounds, DesktopOutputHooks hooks,
    std::shared_ptr<const Clock> clock) {
  // The first device must be made here, and its error goes back to the caller; later recreations
  // go through ensureDevice, using the factory kept below.
  auto device = factory();
  if (!device) return Unexpected(std::move(device.error()));
  return std::make_shared<UinputEventOutput>(Private{}, std::move(factory), std::move(*device),
                                             std::move(desktopBounds), std::move(hooks), std::move(clock));
}

// The encoder's writer captures this, so every evdev event the encoder produces goes through
// write() and its error handling; encoder_ is declared after device_ and clock_, so both are set
// before it is built.
UinputEventOutput::UinputEventOutput(Private, UinputDeviceFactory factory, std::unique_ptr<UinputDevice> device,
                                     UinputEncoder::DesktopBounds desktopBounds, DesktopOutputHooks hooks,
                                     std::shared_ptr<const Clock> clock)
    : factory_(std::move(factory)),
      device_(std::move(device)),
      clock_(std::move(clock)),
      encoder_(
          std::move(desktopBounds),
          [this](std::uint16_t type, std::uint16_t code, std::int32_t value) { write(type, code, value); },
          std::move(hooks)) {}

std::optional<std::string> UinputEventOutput::deviceNode() const {
  if (!device_) return std::nullopt;
  return device_->node();
}

// downReason_ is kept after a recreation but is reported only while device_ is empty.
std::optional<std::string> UinputEventOutput::unavailableReason() const {
  if (device_) return std::nullopt;
  return downReason_;
}

void UinputEventOutput::write(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  // The rest of an event whose first writes took the device down goes nowhere.
  if (!device_) return;
  int result = 0;
  // Stops at the first result that is neither -EINTR nor -EAGAIN; when every attempt is transient,
  // the last negative result still takes the device down.
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    result = device_->write(type, code, value);
    if (result != -EINTR && result != -EAGAIN) break;
  }
  if (result < 0) {
    takeDown(-result);
    return;
  }
  // Any successful write resets the back-off, so the next outage starts again at kFirstRetryDelay.
  retryDelay_ = kFirstRetryDelay;
  // A nonzero value inserts the code and 0 erases it, so takeDown knows which keys and buttons are
  // still pressed.
  if (type == EV_KEY) {
    if (value != 0) {
      heldKeys_.insert(code);
    } else {
      heldKeys_.erase(code);
    }
  }
}

void UinputEventOutput::takeDown(int error) {
  // Key-ups first, so that no Control or Alt stays held on the virtual keyboard should
  // destroying the device not release them; their own errors change nothing.
  for (const auto code : heldKeys_) (void)device_->write(EV_KEY, code, 0);
  // A single SYN_REPORT closes the frame of key-ups, and it is sent only when there were any.
  if (!heldKeys_.empty()) (void)device_->write(EV_SYN, SYN_REPORT, 0);
  heldKeys_.clear();
  device_.reset();
  // Example: a first failure with retryDelay_ at 0.5 sets nextAttempt_ to now + 0.5 and doubles
  // the delay to 1; further failures with no successful write give 1, 2, 4, 8, 16, then 30 at
  // most.
  const double now = clock_->uptime();
  downReason_ = "the uinput device failed (" + errnoText(error) + "); recreating it";
  downSince_ = now;
  nextAttempt_ = now + retryDelay_;
  droppedThisOutage_ = 0;
  logger_.error("uinput write failed ({}): keys released, device recreated in {} s", pub(errnoText(error)),
                pub(retryDelay_));
  retryDelay_ = std::min(retryDelay_ * 2, kLongestRetryDelay);
}

bool UinputEventOutput::ensureDevice() {
  if (device_) return true;
  const double now = clock_->uptime();
  // Before nextAttempt_ no creation is tried, so frequent posts and polls do not reopen the node
  // on every call.
  if (now < nextAttempt_) return false;
  auto device = factory_();
  // A failed recreation replaces downReason_, moves nextAttempt_ out by the current delay and
  // doubles the delay, as takeDown does; downSince_ stays at the first failure, so the recovery
  // log gives the length of the whole outage.
  if (!device) {
    downReason_ = "the uinput device failed and cannot be recreated (" + device.error() + "); retrying";
    nextAttempt_ = now + retryDelay_;
    logger_.error("uinput device not recreated ({}): next try in {} s", pub(device.error()), pub(retryDelay_));
    retryDelay_ = std::min(retryDelay_ * 2, kLongestRetryDelay);
    return false;
  }
  // The back-off is not reset here; that waits for the first successful write on the new device.
  device_ = std::move(*device);
  logger_.notice("uinput device is back after {} s; {} events dropped meanwhile", pub(now - downSince_),
                 pub(droppedThisOutage_));
  return true;
}

// While the device is down, a refused creation counts in both drop counters, like a dropped event.
bool UinputEventOutput::canCreate(SynthEvent::Type) {
  if (ensureDevice()) return true;
  ++droppedWhileDown_;
  ++droppedThisOutage_;
  return false;
}

void UinputEventOutput::post(const SynthEvent& event) {
  if (!ensureDevice()) {
    ++droppedWhileDown_;
    ++droppedThisOutage_;
    return;
  }
  encoder_.encode(event);
}

void UinputEventOutput::postIntent(const DesktopIntent& intent) {
  if (!ensureDevice()) {
    ++droppedWhileDown_;
    ++droppedThisOutage_;
    return;
  }
  encoder_.encode(intent);
}

void UinputEventOutput::warp(Point location) {
  if (!ensureDevice()) {
    ++droppedWhileDown_;
    ++droppedThisOutage_;
    return;
  }
  // Any Control held over a zoom burst is released before the pointer moves.
  encoder_.releaseZoomControl();
  encoder_.moveTo(location);
}

}  // namespace orvelo
