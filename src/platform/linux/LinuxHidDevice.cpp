#include "platform/linux/LinuxHidDevice.h"
#include "platform/linux/UdevAccessRules.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "decoding/HIDElementTree.h"

namespace orvelo {

// Waits for the node (or the stop eventfd), reads one report, stamps it, and posts one delivery
// for whatever the inbox holds. Ends on the stop signal or on a read that
// failed for good, which it leaves in the inbox.
void LinuxHidDevice::readReports(int fd, int stopFd, std::shared_ptr<HidrawIo> io, std::shared_ptr<const Clock> clock,
                                 std::shared_ptr<MainQueue> queue, std::shared_ptr<Inbox> inbox,
                                 std::weak_ptr<LinuxHidDevice> device) {
  std::vector<std::uint8_t> buffer(kMaxReportBytes);
  const auto postDelivery = [&] {
    if (std::exchange(inbox->deliveryPosted, true)) return;
    queue->post([device] {
      if (const auto self = device.lock()) self->deliverArrivals();
    });
  };
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      std::lock_guard lock(inbox->mutex);
      inbox->failure = error;
      postDelivery();
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    // A hidraw node whose device went away polls as hung up and fails its reads with EIO.
    const bool hungUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    std::lock_guard lock(inbox->mutex);
    const long n = io->read(fd, buffer);
    if (n < 0 && (-n == EAGAIN || -n == EINTR)) continue;
    if (n <= 0) {
      inbox->failure = hungUp ? ENODEV : static_cast<int>(-n);
      postDelivery();
      return;
    }
    const std::uint64_t timestamp = clock->hostTicks();
    const auto length = static_cast<std::size_t>(n);
    while (!inbox->reports.empty() && (inbox->reports.size() >= kMaxQueuedReports ||
                                       inbox->bytes + length > kMaxQueuedBytes)) {
      inbox->bytes -= inbox->reports.front().bytes.size();
      inbox->reports.pop_front();
    }
    inbox->reports.push_back({std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n), timestamp});
    inbox->bytes += length;
    postDelivery();
  }
}

HidStatus hidStatusForErrno(int error, bool grabbing) {
  switch (error) {
    case 0: return HidStatus::success;
    case EACCES:
    case EPERM: return HidStatus::notPermitted;
    case EBUSY: return grabbing ? HidStatus::exclusiveAccess : HidStatus::busy;
    case ENODEV:
    case ENOENT: return HidStatus::noDevice;
    case ENXIO: return HidStatus::offline;
    case ENOMEM: return HidStatus::noResources;
    case EAGAIN: return HidStatus::notReady;
    case ETIMEDOUT: return HidStatus::timeout;
    default: return HidStatus::error;
  }
}

LinuxHidDevice::LinuxHidDevice(SysfsHidInfo info, std::filesystem::path devRoot, std::shared_ptr<HidrawIo> io,
                               std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock)
    : info_(std::move(info)), devRoot_(std::move(devRoot)), io_(std::move(io)), queue_(std::move(queue)),
      clock_(std::move(clock)) {
  setDescriptor(info_.descriptor);
}

LinuxHidDevice::~LinuxHidDevice() {
  stopReader();
  releaseGrabs();
  if (fd_ >= 0) io_->close(fd_);
}

void LinuxHidDevice::setDescriptor(std::vector<std::uint8_t> descriptor) {
  elements_.clear();
  if (!descriptor.empty()) {
    if (auto tree = HIDElementTree::fromDescriptor(descriptor)) {
      elements_ = tree->elements();
    } else {
      log_.error("Report descriptor of {} not usable: {}", pub(info_.node), pub(tree.error().describe()));
    }
  }
  values_.emplace(elements_);
  numbered_ = std::any_of(elements_.begin(), elements_.end(), [](const HIDElement& e) { return e.reportID != 0; });
  info_.descriptor = std::move(descriptor);
}

std::string LinuxHidDevice::nodePath() const { return (devRoot_ / info_.node).string(); }

std::vector<std::string> LinuxHidDevice::eventNodePaths() const {
  std::vector<std::string> paths;
  for (const auto& node : info_.eventNodes) paths.push_back((devRoot_ / "input" / node).string());
  return paths;
}

std::optional<HidProperty> LinuxHidDevice::property(std::string_view name) const {
  const auto it = info_.properties.find(name);
  if (it == info_.properties.end()) return std::nullopt;
  return it->second;
}

bool LinuxHidDevice::conformsTo(std::uint32_t usagePage, std::uint32_t usage) const {
  const auto applications = HIDElementTree::applicationUsages(elements_);
  return std::find(applications.begin(), applications.end(), HidUsagePair{usagePage, usage}) != applications.end();
}

HidStatus LinuxHidDevice::openFailed(int error) {
  const HidStatus status = hidStatusForErrno(error);
  if (status == HidStatus::notPermitted) {
    logAccessRule(nodePath(), error);
  } else if (status == HidStatus::error) {
    log_.error("Cannot open {}: {}", pub(nodePath()), pub(std::strerror(error)));
  }
  return status;
}

void LinuxHidDevice::logAccessRule(const std::string& node, int error) {
  if (ruleLogged_) return;
  ruleLogged_ = true;
  // The fix is a rule for this controller only; never one that opens every hidraw node.
  const auto rule = touchscreenRule(udevTouchscreenOf(info_));
  log_.error(
      "Cannot open {} ({}): this user may not read the touchscreen. As root, create {}/{} containing:\n{}then "
      "run: udevadm control --reload && udevadm trigger",
      pub(node), pub(std::strerror(error)), pub(kUdevRulesFolder), pub(rule.fileName), pub(rule.text));
}

HidStatus LinuxHidDevice::open(HidOpenMode mode) {
  if (gone_) return HidStatus::noDevice;
  if (seized_) return HidStatus::exclusiveAccess;
  const bool openedHere = fd_ < 0;
  if (openedHere) {
    const int fd = io_->open(nodePath(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return openFailed(-fd);
    fd_ = fd;
    readStopped_ = false;
    // The kernel's copy of the descriptor is the one its reports follow; sysfs may have been
    // unreadable, or the node may belong to a device that re-enumerated since.
    std::vector<std::uint8_t> descriptor;
    if (io_->reportDescriptor(fd_, descriptor) == 0 && !descriptor.empty() && descriptor != info_.descriptor) {
      setDescriptor(std::move(descriptor));
    }
  }
  if (mode == HidOpenMode::seize) {
    for (const auto& node : eventNodePaths()) {
      const int handle = io_->grab(node);
      if (handle < 0) {
        const HidStatus status = hidStatusForErrno(-handle, true);
        // The hidraw node opened but its input nodes are the user's to refuse: the same rule
        // covers both.
        if (status == HidStatus::notPermitted) logAccessRule(node, -handle);
        log_.notice("Cannot take {} exclusively ({}); releasing {}", pub(node), pub(std::strerror(-handle)),
                    pub(info_.node));
        releaseGrabs();
        if (openedHere) closeNode();
        return status;
      }
      grabs_.push_back(handle);
    }
    seized_ = true;
  } else {
    ++sharedOpens_;
  }
  updateWatch();
  return HidStatus::success;
}

HidStatus LinuxHidDevice::close(HidOpenMode mode) {
  if (gone_) return HidStatus::noDevice;
  if (mode == HidOpenMode::seize) {
    if (!seized_) return HidStatus::error;
    // The kernel gets its pointer back before the node closes, so no touch falls between.
    releaseGrabs();
    seized_ = false;
  } else {
    if (sharedOpens_ == 0) return HidStatus::error;
    --sharedOpens_;
  }
  if (sharedOpens_ == 0 && !seized_) closeNode();
  return HidStatus::success;
}

void LinuxHidDevice::releaseGrabs() {
  for (const int handle : grabs_) io_->ungrab(handle);
  grabs_.clear();
}

void LinuxHidDevice::closeNode() {
  stopReader();
  if (fd_ >= 0) io_->close(fd_);
  fd_ = -1;
  if (reopenWork_) reopenWork_->cancel();
  reopenWork_.reset();
  readFailure_.reset();
  reopenDelay_ = kFirstReopenDelay;
}

void LinuxHidDevice::readFailed(int error) {
  readFailure_ = std::string("reading stopped: ") + std::strerror(error) + "; retrying";
  log_.error("Reading {} failed ({}): reopening it in {} s", pub(info_.node), pub(std::strerror(error)),
             pub(reopenDelay_));
  stopReader();
  if (fd_ >= 0) io_->close(fd_);
  fd_ = -1;
  const double delay = std::exchange(reopenDelay_, std::min(reopenDelay_ * 2, kLongestReopenDelay));
  reopenWork_ = queue_->postAfter(delay, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->reopenAfterReadFailure();
  });
  if (readFailureObserver_) readFailureObserver_();
}

void LinuxHidDevice::reopenAfterReadFailure() {
  reopenWork_.reset();
  // Closed by its owner, reopened by an open() meanwhile, or removed: nothing left to mend.
  if (gone_ || fd_ >= 0 || (sharedOpens_ == 0 && !seized_)) return;
  const int fd = io_->open(nodePath(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    readFailed(-fd);
    return;
  }
  fd_ = fd;
  readStopped_ = false;
  log_.notice("Reopened {} after a read failure", pub(info_.node));
  updateWatch();
}

void LinuxHidDevice::removed() {
  if (gone_) return;
  gone_ = true;
  releaseGrabs();
  seized_ = false;
  sharedOpens_ = 0;
  closeNode();
}

void LinuxHidDevice::setInputValueCallback(InputValueCallback callback) {
  valueCallback_ = callback ? std::make_shared<const InputValueCallback>(std::move(callback)) : nullptr;
}

void LinuxHidDevice::setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) {
  reportBuffer_ = callback ? buffer : std::span<std::uint8_t>{};
  reportCallback_ = callback ? std::make_shared<const InputReportCallback>(std::move(callback)) : nullptr;
}

void LinuxHidDevice::deliverWholeReports() {
  if (values_) values_->forget();
}

void LinuxHidDevice::schedule() {
  scheduled_ = true;
  updateWatch();
}

void LinuxHidDevice::unschedule() {
  scheduled_ = false;
  updateWatch();
}

void LinuxHidDevice::discardQueuedInput() {
  if (gone_ || fd_ < 0) return;
  // Under the inbox lock the reading thread cannot read between the drain and the clearing, so
  // nothing read before this call survives it; a read that then finds the node empty retries.
  const auto inbox = inbox_;
  std::lock_guard lock(inbox->mutex);
  std::vector<std::uint8_t> buffer(kMaxReportBytes);
  for (std::size_t i = 0; i < kMaxDrainedReports; ++i) {
    // EAGAIN: drained. Any other failure is left for the reading thread to meet and handle.
    if (io_->read(fd_, buffer) <= 0) break;
  }
  inbox->reports.clear();
  inbox->bytes = 0;
}

void LinuxHidDevice::updateWatch() {
  if (canDeliver() && !readStopped_) {
    startReader();
  } else {
    stopReader();
  }
}

void LinuxHidDevice::startReader() {
  if (reader_.joinable()) return;
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd_ < 0) {
    log_.error("Cannot read {}: no eventfd ({})", pub(info_.node), pub(std::strerror(errno)));
    return;
  }
  reader_ = std::thread(readReports, fd_, stopFd_, io_, clock_, queue_, inbox_, weak_from_this());
}

void LinuxHidDevice::stopReader() {
  if (!reader_.joinable()) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  reader_.join();
  ::close(stopFd_);
  stopFd_ = -1;
  // What the thread stamped is not delivered once delivery stopped; a later start begins empty,
  // and a delivery still posted for this inbox finds it gone.
  inbox_ = std::make_shared<Inbox>();
}

void LinuxHidDevice::deliverArrivals() {
  const auto inbox = inbox_;
  std::deque<Inbox::Arrival> arrivals;
  std::optional<int> failure;
  {
    std::lock_guard lock(inbox->mutex);
    arrivals.swap(inbox->reports);
    inbox->bytes = 0;
    inbox->deliveryPosted = false;
    failure = std::exchange(inbox->failure, std::nullopt);
  }
  for (const auto& arrival : arrivals) {
    // Re-checked before every report: a callback may close, unschedule or reopen.
    if (!canDeliver() || inbox != inbox_) break;
    deliver(arrival.bytes, arrival.timestamp);
  }
  if (!arrivals.empty() && inbox == inbox_ && readFailure_) {
    readFailure_.reset();
    reopenDelay_ = kFirstReopenDelay;
    log_.notice("Reading {} resumed", pub(info_.node));
    if (readFailureObserver_) readFailureObserver_();
  }
  if (!failure || inbox != inbox_) return;
  if (*failure != 0 && *failure != ENODEV) {
    readFailed(*failure);
    return;
  }
  // ENODEV, a hang-up or end of file: the device is gone.
  readStopped_ = true;
  updateWatch();
  if (auto departed = std::exchange(departureHandler_, nullptr)) departed();
}

void LinuxHidDevice::deliver(std::span<const std::uint8_t> bytes, std::uint64_t timestamp) {
  const std::uint32_t reportID = numbered_ ? bytes.front() : 0;
  if (const auto callback = reportCallback_) {
    const std::size_t copied = std::min(bytes.size(), reportBuffer_.size());
    if (copied > 0) std::memcpy(reportBuffer_.data(), bytes.data(), copied);
    (*callback)(HidInputReport{HidStatus::success, HidReportType::input, reportID, reportBuffer_.first(copied),
                               bytes.size(), timestamp});
  }
  if (!canDeliver()) return;
  const auto changed = values_->read(bytes);
  const std::vector<HIDReportValues::Value> values(changed.begin(), changed.end());
  for (const auto& value : values) {
    // Re-checked before every value: a callback may close, unschedule or unregister.
    const auto callback = valueCallback_;
    if (!callback || !canDeliver()) return;
    (*callback)(HidStatus::success, HidInputValue{&elements_[value.elementIndex], value.value, timestamp});
  }
}

HidFeatureRead LinuxHidDevice::getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer,
                                                double timeLimit) {
  if (gone_) return {HidStatus::noDevice, 0};
  if (buffer.empty()) return {HidStatus::badArgument, 0};
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::max(timeLimit, 0.0)));
  // A read given up on earlier still holds the controller: this one waits for it within its own
  // limit, and is not sent at all when it is still stuck.
  if (featureRead_ && !featureRead_->waitUntil(deadline)) return {HidStatus::timeout, 0};
  featureRead_.reset();
  // A node of the read's own, so that the node the reports come through may close while a read
  // the device never answers is still stuck in the kernel.
  const int fd = io_->open(nodePath(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {openFailed(-fd), 0};
  const bool unnumbered = reportID == 0;
  auto call = std::make_shared<FeatureRead>();
  call->raw.assign(buffer.size() + (unnumbered ? 1 : 0), 0);
  call->raw[0] = reportID;
  try {
    std::thread([call, fd, io = io_] {
      const int n = io->getFeature(fd, call->raw);
      io->close(fd);
      std::lock_guard lock(call->mutex);
      call->result = n;
      call->done = true;
      call->finished.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    io_->close(fd);
    log_.error("Feature report {} of {} not read: no thread ({})", reportID, pub(info_.node), pub(error.what()));
    return {HidStatus::noResources, 0};
  }
  if (!call->waitUntil(deadline)) {
    featureRead_ = call;
    log_.error("Feature report {} of {} not answered within {} s", reportID, pub(info_.node), pub(timeLimit));
    return {HidStatus::timeout, 0};
  }
  const int n = call->result;
  if (n < 0) {
    const HidStatus status = hidStatusForErrno(-n);
    if (status == HidStatus::error) log_.error("Feature report {} of {} not read: {}", reportID, pub(info_.node), pub(std::strerror(-n)));
    return {status, 0};
  }
  const auto& raw = call->raw;
  const std::size_t got = std::min(static_cast<std::size_t>(n), raw.size());
  // Unnumbered: the kernel's leading report number is not part of the report.
  const std::size_t skip = unnumbered && got > 0 ? 1 : 0;
  const std::size_t length = got - skip;
  std::memcpy(buffer.data(), raw.data() + skip, std::min(length, buffer.size()));
  return {HidStatus::success, length};
}

bool LinuxHidDevice::FeatureRead::waitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex);
  return finished.wait_until(lock, deadline, [this] { return done; });
}

HidStatus LinuxHidDevice::setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) {
  if (gone_) return HidStatus::noDevice;
  if (report.empty() || (reportID != 0 && report.front() != reportID)) return HidStatus::badArgument;
  std::vector<std::uint8_t> raw;
  raw.reserve(report.size() + 1);
  if (reportID == 0) raw.push_back(0);  // hidraw's report number for an unnumbered report
  raw.insert(raw.end(), report.begin(), report.end());
  int fd = fd_;
  if (fd < 0) {
    fd = io_->open(nodePath(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return openFailed(-fd);
  }
  const int n = io_->setFeature(fd, raw);
  if (fd != fd_) io_->close(fd);
  if (n < 0) {
    const HidStatus status = hidStatusForErrno(-n);
    if (status == HidStatus::error) log_.error("Feature report {} of {} not written: {}", reportID, pub(info_.node), pub(std::strerror(-n)));
    return status;
  }
  return HidStatus::success;
}

}  // namespace orvelo
