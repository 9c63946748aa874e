/*
 * Implements the probe's bookkeeping and the HID wrappers that feed it. ProbedHidManager hands the
 * device layer one ProbedHidDevice per sim device. That device calls delivered before the driver's
 * report callback and valueTaken after it and after each value, while the event output calls
 * posted. delivered moves the oldest sent arrival into both the pending post sample and the
 * handled sample. The next delivery closes the handled sample, and the first post after a delivery
 * closes the post sample.
 */
#include "LatencyProbe.h"

#include <map>

#include "ports/HidReadHealth.h"

namespace orvelo::latency {

// A report's handled span ends at its last value, which is known only once the next report
// arrives, so the previous one is closed first. Whether it counts is fixed at delivery, so a
// report delivered before recording starts never counts even if it is handled later.
void LatencyProbe::delivered() {
  closeHandled();
  if (inFlight_.empty()) return;
  pending_ = inFlight_.front();
  inFlight_.pop_front();
  delivering_ = pending_;
  deliveringCounts_ = recording.load(std::memory_order_relaxed);
  if (deliveringCounts_) ++delivered_;
}

void LatencyProbe::closeHandled() {
  // This sample is kept only if the report counted and at least one value or report callback
  // stamped a time.
  if (delivering_ && handledAt_ && deliveringCounts_) handled_.push_back(*handledAt_ - *delivering_);
  delivering_.reset();
  handledAt_.reset();
}

void LatencyProbe::posted() {
  if (!pending_) return;
  const auto now = Steady::now();
  // Only the first post after a delivery makes a sample; clearing pending_ makes later posts
  // return early.
  if (recording.load(std::memory_order_relaxed)) samples_.push_back(now - *pending_);
  pending_.reset();
}

namespace {

// One sim device as the device layer sees it; everything but the report callback and the
// discard passes straight through.
class ProbedHidDevice final : public HidDevice, public HidReadHealth {
 public:
  ProbedHidDevice(std::shared_ptr<SimHidDevice> inner, std::shared_ptr<LatencyProbe> probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}

  HIDDeviceKey key() const override { return inner_->key(); }
  std::optional<HidProperty> property(std::string_view name) const override { return inner_->property(name); }
  std::span<const HIDElement> elements() const override { return inner_->elements(); }
  bool conformsTo(std::uint32_t usagePage, std::uint32_t usage) const override {
    return inner_->conformsTo(usagePage, usage);
  }
  HidStatus open(HidOpenMode mode) override { return inner_->open(mode); }
  HidStatus close(HidOpenMode mode) override { return inner_->close(mode); }
  void setInputValueCallback(InputValueCallback callback) override {
    if (!callback) {
      inner_->setInputValueCallback({});
      return;
    }
    // valueTaken runs after each value the driver takes, so handledAt_ ends at the report's last
    // value.
    inner_->setInputValueCallback([probe = probe_, callback = std::move(callback)](HidStatus result, const HidInputValue& value) {
      callback(result, value);
      probe->valueTaken();
    });
  }
  void setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) override {
    if (!callback) {
      inner_->setInputReportCallback(buffer, {});
      return;
    }
    // The sim device calls the report callback before any value of the report.
    inner_->setInputReportCallback(buffer, [probe = probe_, callback = std::move(callback)](const HidInputReport& report) {
      // delivered runs before the driver's callback, so a post made inside that callback finds
      // pending_ set. The valueTaken afterwards stamps a time even for a report whose values are
      // not taken.
      probe->delivered();
      callback(report);
      probe->valueTaken();
    });
  }
  void deliverWholeReports() override { inner_->deliverWholeReports(); }
  void schedule() override { inner_->schedule(); }
  void unschedule() override { inner_->unschedule(); }
  void discardQueuedInput() override {
    // The probe drops its in-flight arrivals as the device drops the queued reports, keeping the
    // two queues in step.
    probe_->discarded();
    inner_->discardQueuedInput();
  }
  HidFeatureRead getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer, double timeLimit) override {
    return inner_->getFeatureReport(reportID, buffer, timeLimit);
  }
  HidStatus setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) override {
    return inner_->setFeatureReport(reportID, report);
  }
  std::uint64_t registryEntry() const override { return inner_->registryEntry(); }
  std::optional<std::string> readFailure() const override { return inner_->readFailure(); }
  void setReadFailureObserver(std::function<void()> observer) override {
    inner_->setReadFailureObserver(std::move(observer));
  }

 private:
  std::shared_ptr<SimHidDevice> inner_;
  std::shared_ptr<LatencyProbe> probe_;
};

// The sim manager, handing the device layer one wrapper per sim device (the same one at its removal).
class ProbedHidManager final : public HidManager {
 public:
  ProbedHidManager(std::shared_ptr<HidManager> inner, std::shared_ptr<LatencyProbe> probe)
      : inner_(std::move(inner)), shared_(std::make_shared<Shared>(Shared{std::move(probe), {}})) {}

  void setMatching(HidMatching matching) override { inner_->setMatching(std::move(matching)); }
  void setMatchingCallback(DeviceCallback callback) override {
    inner_->setMatchingCallback([shared = shared_, callback = std::move(callback)](const std::shared_ptr<HidDevice>& device) {
      // The wrapper is keyed by the inner device's address, so a second match of the same device
      // reuses it. A device that is not a sim device is not passed on.
      auto& wrapper = shared->wrappers[device.get()];
      if (!wrapper) {
        auto sim = std::dynamic_pointer_cast<SimHidDevice>(device);
        if (!sim) return;
        wrapper = std::make_shared<ProbedHidDevice>(std::move(sim), shared->probe);
      }
      callback(wrapper);
    });
  }
  void setRemovalCallback(DeviceCallback callback) override {
    inner_->setRemovalCallback([shared = shared_, callback = std::move(callback)](const std::shared_ptr<HidDevice>& device) {
      const auto found = shared->wrappers.find(device.get());
      if (found == shared->wrappers.end()) return;
      // The wrapper is copied before erasing, so the removal callback gets the same object the
      // matching callback did; an unknown device is ignored.
      const std::shared_ptr<HidDevice> wrapper = found->second;
      shared->wrappers.erase(found);
      callback(wrapper);
    });
  }
  HidStatus open() override { return inner_->open(); }
  void close() override { inner_->close(); }

 private:
  struct Shared {
    std::shared_ptr<LatencyProbe> probe;
    std::map<const HidDevice*, std::shared_ptr<HidDevice>> wrappers;
  };
  std::shared_ptr<HidManager> inner_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

std::shared_ptr<HidManager> ProbedHidSystem::makeManager() {
  // Each manager made by the sim system is wrapped, so every device it matches reaches the probe.
  return std::make_shared<ProbedHidManager>(inner_->makeManager(), probe_);
}

}  // namespace orvelo::latency
