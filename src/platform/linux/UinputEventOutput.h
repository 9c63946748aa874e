#pragma once
// Event output through one virtual input device made with uinput, for sessions without an X
// server (Wayland compositors read it like any other pointer and keyboard). The device has an
// absolute pointer over the desktop's bounding box, the left and right buttons, both wheels with
// their high-resolution axes and the keys of the key table; UinputEncoder says how each event is
// written.
//
// What uinput cannot tell: the cursor position is the last position this device posted (none
// before the first), the primary button is unknown, and no modifier is ever reported held (the
// device cannot see other keyboards), so an event's flags are always pressed around it. Warping
// moves the pointer with an absolute motion, which is the only way a device moves the cursor.
// Creation fails once a write to the device has failed. Our own events are recognised by the
// device's name, kDeviceName: the process marker does not travel through evdev.
//
// Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Logger.h"
#include "foundation/Result.h"
#include "platform/linux/UinputEncoder.h"
#include "ports/EventOutput.h"

struct libevdev;
struct libevdev_uinput;

namespace orvelo {

class UinputEventOutput final : public EventOutput {
 public:
  static constexpr const char* kDeviceName = "Orvelo touchscreen pointer";
  static constexpr const char* kDefaultPath = "/dev/uinput";

  // Opens the uinput node for writing and creates the device; the error says what failed
  // ("/dev/uinput: No such file or directory").
  static Expected<std::shared_ptr<UinputEventOutput>, std::string> create(UinputEncoder::DesktopBounds desktopBounds,
                                                                          const std::string& path = kDefaultPath,
                                                                          DesktopOutputHooks hooks = {});
  ~UinputEventOutput() override;
  UinputEventOutput(const UinputEventOutput&) = delete;
  UinputEventOutput& operator=(const UinputEventOutput&) = delete;

  void post(const SynthEvent& event) override;
  void warp(Point location) override;
  std::optional<Point> cursorPosition() const override { return encoder_.lastPosition(); }
  std::optional<bool> primaryButtonDown() const override { return std::nullopt; }
  EventFlags modifierFlags() const override { return 0; }

  // The device node the system gave the device (/dev/input/eventN), when it knows it.
  std::optional<std::string> deviceNode() const;
  std::size_t droppedRotations() const { return encoder_.droppedRotations(); }

 protected:
  bool canCreate(SynthEvent::Type type) override;

 private:
  struct Private {};

 public:
  UinputEventOutput(Private, int fd, libevdev* device, libevdev_uinput* uinput,
                    UinputEncoder::DesktopBounds desktopBounds, DesktopOutputHooks hooks);

 private:
  void write(std::uint16_t type, std::uint16_t code, std::int32_t value);

  int fd_;
  libevdev* device_;
  libevdev_uinput* uinput_;
  UinputEncoder encoder_;
  bool writeFailed_ = false;
  Logger logger_{"EventOutput"};
};

}  // namespace orvelo
