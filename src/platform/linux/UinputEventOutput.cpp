#include "platform/linux/UinputEventOutput.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace orvelo {

namespace {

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
  for (std::uint16_t code = 0; code < 128; ++code) {
    if (const auto key = linuxKeyFor(code)) keys.insert(key->evdevCode);
  }
  for (const auto modifier : kLinuxModifiers) keys.insert(linuxKeyFor(modifier).evdevCode);
  keys.insert(superKey().evdevCode);
  for (const auto key : keys) libevdev_enable_event_code(device, EV_KEY, key, nullptr);
  libevdev_enable_event_type(device, EV_ABS);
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

}  // namespace

Expected<std::shared_ptr<UinputEventOutput>, std::string> UinputEventOutput::create(
    UinputEncoder::DesktopBounds desktopBounds, const std::string& path, DesktopOutputHooks hooks) {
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
  return std::make_shared<UinputEventOutput>(Private{}, fd, device, uinput, std::move(desktopBounds), std::move(hooks));
}

UinputEventOutput::UinputEventOutput(Private, int fd, libevdev* device, libevdev_uinput* uinput,
                                     UinputEncoder::DesktopBounds desktopBounds, DesktopOutputHooks hooks)
    : fd_(fd),
      device_(device),
      uinput_(uinput),
      encoder_(
          std::move(desktopBounds),
          [this](std::uint16_t type, std::uint16_t code, std::int32_t value) { write(type, code, value); },
          std::move(hooks)) {}

UinputEventOutput::~UinputEventOutput() {
  libevdev_uinput_destroy(uinput_);
  libevdev_free(device_);
  ::close(fd_);
}

std::optional<std::string> UinputEventOutput::deviceNode() const {
  const char* node = libevdev_uinput_get_devnode(uinput_);
  if (node == nullptr) return std::nullopt;
  return std::string(node);
}

void UinputEventOutput::write(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  if (writeFailed_) return;
  const int result = libevdev_uinput_write_event(uinput_, type, code, value);
  if (result < 0) {
    writeFailed_ = true;
    logger_.error("uinput write failed, no further events: {}", pub(errnoText(-result)));
  }
}

bool UinputEventOutput::canCreate(SynthEvent::Type) { return !writeFailed_; }

void UinputEventOutput::post(const SynthEvent& event) {
  if (writeFailed_) return;
  encoder_.encode(event);
}

void UinputEventOutput::warp(Point location) {
  if (writeFailed_) return;
  encoder_.releaseZoomControl();
  encoder_.moveTo(location);
}

}  // namespace orvelo
