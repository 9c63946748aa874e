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
// Our own events are recognised by the device's name, kDeviceName: the process marker does not
// travel through evdev.
//
// A write interrupted or refused for now (EINTR, EAGAIN) is tried again, up to kWriteAttempts
// times. Any other write error takes the device down: every key and button it holds is released
// (best effort), the device is destroyed, and it is recreated once the back-off has passed
// (kFirstRetryDelay, doubling up to kLongestRetryDelay seconds on the given clock), at the first
// creation, post or warp after that; the permission poll asks for a creation every second.
// Nothing written before is sent again. While the device is down creations fail (so the
// permission poll reads the output as unavailable), events are dropped and counted, and
// unavailableReason() says why; the log says when it fails and when it is back. The back-off
// starts afresh once a recreated device has taken a write.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "foundation/Result.h"
#include "platform/linux/UinputEncoder.h"
#include "ports/EventOutput.h"
#include "ports/EventOutputAvailability.h"

namespace orvelo {

// One created uinput device.
class UinputDevice {
 public:
  virtual ~UinputDevice() = default;
  // Writes one evdev event: 0, or a negative errno.
  virtual int write(std::uint16_t type, std::uint16_t code, std::int32_t value) = 0;
  // The device node the system gave the device (/dev/input/eventN), when it knows it.
  virtual std::optional<std::string> node() const = 0;
};

// Makes a device; the error says what failed ("/dev/uinput: No such file or directory").
using UinputDeviceFactory = std::function<Expected<std::unique_ptr<UinputDevice>, std::string>()>;

// The factory of real devices on the uinput node at `path`.
UinputDeviceFactory uinputDeviceFactory(std::string path);

class UinputEventOutput final : public EventOutput, public EventOutputAvailability {
 public:
  static constexpr const char* kDeviceName = "Orvelo touchscreen pointer";
  static constexpr const char* kDefaultPath = "/dev/uinput";
  static constexpr int kWriteAttempts = 4;
  static constexpr double kFirstRetryDelay = 0.5;
  static constexpr double kLongestRetryDelay = 30;

  // Opens the uinput node for writing and creates the device; the error says what failed
  // ("/dev/uinput: No such file or directory").
  static Expected<std::shared_ptr<UinputEventOutput>, std::string> create(
      UinputEncoder::DesktopBounds desktopBounds, const std::string& path = kDefaultPath,
      DesktopOutputHooks hooks = {}, std::shared_ptr<const Clock> clock = SystemClock::shared());
  // The same over devices the factory makes; the first one must be made.
  static Expected<std::shared_ptr<UinputEventOutput>, std::string> create(UinputDeviceFactory factory,
                                                                          UinputEncoder::DesktopBounds desktopBounds,
                                                                          DesktopOutputHooks hooks,
                                                                          std::shared_ptr<const Clock> clock);
  UinputEventOutput(const UinputEventOutput&) = delete;
  UinputEventOutput& operator=(const UinputEventOutput&) = delete;

  void post(const SynthEvent& event) override;
  void postIntent(const DesktopIntent& intent) override;
  void warp(Point location) override;
  std::optional<Point> cursorPosition() const override { return encoder_.lastPosition(); }
  std::optional<bool> primaryButtonDown() const override { return std::nullopt; }
  EventFlags modifierFlags() const override { return 0; }
  std::optional<std::string> unavailableReason() const override;

  // The device node the system gave the device (/dev/input/eventN), when it knows it.
  std::optional<std::string> deviceNode() const;
  std::size_t droppedRotations() const { return encoder_.droppedRotations(); }
  // Creations refused and events dropped while the device was down, over the whole run.
  std::size_t droppedWhileDown() const { return droppedWhileDown_; }

 protected:
  bool canCreate(SynthEvent::Type type) override;

 private:
  struct Private {};

 public:
  UinputEventOutput(Private, UinputDeviceFactory factory, std::unique_ptr<UinputDevice> device,
                    UinputEncoder::DesktopBounds desktopBounds, DesktopOutputHooks hooks,
                    std::shared_ptr<const Clock> clock);

 private:
  void write(std::uint16_t type, std::uint16_t code, std::int32_t value);
  void takeDown(int error);
  // Whether the device is up, recreating it first when it is down and the back-off has passed.
  bool ensureDevice();

  UinputDeviceFactory factory_;
  std::unique_ptr<UinputDevice> device_;
  std::shared_ptr<const Clock> clock_;
  UinputEncoder encoder_;
  // EV_KEY codes (keys and buttons) the device holds down.
  std::set<std::uint16_t> heldKeys_;
  // While down: why, since when and when to try again (uptime seconds).
  std::string downReason_;
  double downSince_ = 0;
  double nextAttempt_ = 0;
  // The wait after the next failure.
  double retryDelay_ = kFirstRetryDelay;
  std::size_t droppedWhileDown_ = 0;
  std::size_t droppedThisOutage_ = 0;
  Logger logger_{"EventOutput"};
};

}  // namespace orvelo
