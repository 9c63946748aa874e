#pragma once
// One hidraw node as the HID port's device: facts from sysfs (SysfsHidInfo), elements from its
// report descriptor, reads on a thread of the device's own, feature reports through the hidraw
// ioctls, and a seize that grabs every input event node the kernel made for the same HID device
// so the kernel's own touch handling stops moving the pointer while we hold it.
//
// hidraw gives no arrival time, and the main thread may be busy (a slow feature read-back) while
// reports queue in the kernel; stamped when the main queue read them, they would pass for new.
// So while the device is scheduled a reading thread waits on the node, stamps each report with
// the clock (CLOCK_MONOTONIC host ticks) as it arrives, and hands it to the main queue, which
// delivers it; the input epochs then reject what arrived before them. What the kernel queued
// while nobody read the node (not yet scheduled, or a reading thread not yet woken) has no
// arrival time at all: discardQueuedInput() reads it away when new input must start.
//
// The node is opened read-write, non-blocking and close-on-exec on the first open and closed
// when the last open is closed. Feature reports keep the port's wire form: hidraw puts a report
// number byte (0) before an unnumbered report, which is added on the way out and stripped on the
// way in. The hidraw ioctl of a feature read cannot be interrupted and waits for the bus's own
// timeout (seconds on USB) when the controller stays silent, so each read runs on a short-lived
// thread with a node of its own, and the caller waits for it at most the read's time limit; a
// read given up on finishes in the kernel unseen, and later reads wait for it within their own
// limit before asking anything.
//
// A read failing with ENODEV, or any failure on a hung-up node (the device went away), stops the
// reading thread and tells the departure handler once, which removes the device as an unplug
// does (udev's removal, when it follows, then finds nothing left), so a dead node never spins.
// Any other read failure closes the node and reopens it after kFirstReopenDelay seconds,
// doubling up to kLongestReopenDelay, until it opens or the removal arrives; the opens, grabs and
// callbacks stay as they were, and readFailure() says why reads stopped until a report arrives
// again.
//
// Main thread only, except the reading thread, which touches only the node's reads, the clock,
// the main queue's post() and the inbox under its lock, and the feature reads' threads, which
// touch only their own node and their FeatureRead. Made by LinuxHidSystem's managers.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "decoding/HIDReportValues.h"
#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "platform/linux/HidrawIo.h"
#include "platform/linux/SysfsHidInfo.h"
#include "ports/HidDevice.h"
#include "ports/HidReadHealth.h"

namespace orvelo {

// The port's status for an errno of the kernel; `grabbing` tells an EBUSY grab (someone else
// holds the event node) from a busy node.
HidStatus hidStatusForErrno(int error, bool grabbing = false);

class LinuxHidDevice final : public HidDevice,
                             public HidReadHealth,
                             public std::enable_shared_from_this<LinuxHidDevice> {
 public:
  static constexpr std::size_t kMaxReportBytes = 16384;  // the kernel's largest HID buffer
  // Reports stamped but not yet delivered, at most; the oldest go first when a stalled main
  // thread lets more pile up.
  static constexpr std::size_t kMaxQueuedReports = 512;
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
  // The kernel keeps at most 64 reports per open hidraw node; more reads than that at one
  // discard can only be new arrivals racing it.
  static constexpr std::size_t kMaxDrainedReports = 64;
  static constexpr double kFirstReopenDelay = 0.5;
  static constexpr double kLongestReopenDelay = 30;

  LinuxHidDevice(SysfsHidInfo info, std::filesystem::path devRoot, std::shared_ptr<HidrawIo> io,
                 std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock);
  ~LinuxHidDevice() override;
  LinuxHidDevice(const LinuxHidDevice&) = delete;
  LinuxHidDevice& operator=(const LinuxHidDevice&) = delete;

  // HidDevice
  HIDDeviceKey key() const override { return key_; }
  std::optional<HidProperty> property(std::string_view name) const override;
  std::span<const HIDElement> elements() const override { return elements_; }
  bool conformsTo(std::uint32_t usagePage, std::uint32_t usage) const override;
  HidStatus open(HidOpenMode mode) override;
  HidStatus close(HidOpenMode mode) override;
  void setInputValueCallback(InputValueCallback callback) override;
  void setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) override;
  void deliverWholeReports() override;
  void schedule() override;
  void unschedule() override;
  // Reads and drops what the kernel queued on the node (at most kMaxDrainedReports reads) and
  // what the reading thread stamped but did not deliver yet.
  void discardQueuedInput() override;
  HidFeatureRead getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer, double timeLimit) override;
  HidStatus setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) override;
  std::uint64_t registryEntry() const override { return info_.registryEntry; }

  const SysfsHidInfo& info() const { return info_; }
  std::string nodePath() const;
  std::vector<std::string> eventNodePaths() const;
  bool isSeized() const { return !grabs_.empty() || seized_; }
  // HidReadHealth: why reads stopped while the node is being reopened.
  std::optional<std::string> readFailure() const override { return readFailure_; }
  void setReadFailureObserver(std::function<void()> observer) override {
    readFailureObserver_ = std::move(observer);
  }
  // Told once, when a read finds the device gone (ENODEV, a hang-up): the owner takes it down as
  // it would for an unplug, without waiting for udev to say so.
  void setDepartureHandler(std::function<void()> handler) { departureHandler_ = std::move(handler); }

  // The node went away: every grab is given back, the node closed, and every later call
  // answers noDevice.
  void removed();

 private:
  // What the reading thread hands to the main queue. Shared with the thread; every field under
  // `mutex`.
  struct Inbox {
    struct Arrival {
      std::vector<std::uint8_t> bytes;
      std::uint64_t timestamp = 0;  // host ticks at arrival
    };
    std::mutex mutex;
    std::deque<Arrival> reports;
    std::size_t bytes = 0;
    std::optional<int> failure;  // errno of the read that stopped the thread (0: end of file)
    bool deliveryPosted = false;
  };

  // One feature read on a thread of its own, on a node opened for it alone; shared with that
  // thread, every field under `mutex`.
  struct FeatureRead {
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::uint8_t> raw;  // the kernel's form, report number first
    int result = 0;                 // bytes moved or -errno
    bool done = false;
    // Whether the read is done by `deadline` (steady clock).
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
  };

  // The reading thread's loop (see the top of this file).
  static void readReports(int fd, int stopFd, std::shared_ptr<HidrawIo> io, std::shared_ptr<const Clock> clock,
                          std::shared_ptr<MainQueue> queue, std::shared_ptr<Inbox> inbox,
                          std::weak_ptr<LinuxHidDevice> device);
  void setDescriptor(std::vector<std::uint8_t> descriptor);
  void updateWatch();
  void startReader();
  void stopReader();
  void deliverArrivals();
  void deliver(std::span<const std::uint8_t> bytes, std::uint64_t timestamp);
  void closeNode();
  // A read failed for a reason other than the device leaving: close, and reopen after the back-off.
  void readFailed(int error);
  void reopenAfterReadFailure();
  void releaseGrabs();
  HidStatus openFailed(int error);
  // Logs, once per device, the udev rule that would let this user open `node`.
  void logAccessRule(const std::string& node, int error);
  bool canDeliver() const { return !gone_ && fd_ >= 0 && scheduled_; }

  const HIDDeviceKey key_ = HIDDeviceKey::next();
  SysfsHidInfo info_;
  std::filesystem::path devRoot_;
  std::shared_ptr<HidrawIo> io_;
  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<const Clock> clock_;
  Logger log_{"LinuxHidDevice"};

  std::vector<HIDElement> elements_;
  std::optional<HIDReportValues> values_;
  bool numbered_ = false;

  int fd_ = -1;
  int sharedOpens_ = 0;
  bool seized_ = false;
  std::vector<int> grabs_;
  bool scheduled_ = false;
  bool gone_ = false;
  bool readStopped_ = false;  // a read failed for good; waiting for the removal
  bool ruleLogged_ = false;
  std::optional<std::string> readFailure_;
  std::function<void()> readFailureObserver_;
  std::function<void()> departureHandler_;
  double reopenDelay_ = kFirstReopenDelay;
  std::shared_ptr<WorkItem> reopenWork_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  // A feature read given up on that the kernel has not finished yet.
  std::shared_ptr<FeatureRead> featureRead_;
  std::thread reader_;
  int stopFd_ = -1;  // an eventfd that wakes the reading thread to end
  std::shared_ptr<const InputValueCallback> valueCallback_;
  std::shared_ptr<const InputReportCallback> reportCallback_;
  std::span<std::uint8_t> reportBuffer_;
};

}  // namespace orvelo
