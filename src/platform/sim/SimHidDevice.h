#pragma once
// A scripted HID device for tests and the demonstration run. It behaves like the hardware as
// the device layer sees it: elements worked out from its report descriptor, properties derived
// from it (and any the script adds), input reports played at their scripted times while the
// device is open and scheduled, feature reports that answer what was last written, open results
// that can refuse, and exclusive opens that exclude a second one.
//
// Feature reports are answered whether or not the device is open. A report is stamped when the
// queue delivers it; sent or due but not yet delivered, it is queued input that
// discardQueuedInput() drops.
//
// Devices are made and plugged by SimHidSystem; report times and the unplug time of a script
// count from the moment the device is plugged. Main thread only (reports play on the MainQueue).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "decoding/HIDElementTree.h"
#include "decoding/HIDReportValues.h"
#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "foundation/ReusedTask.h"
#include "ports/HidDevice.h"
#include "ports/HidReadHealth.h"

namespace orvelo {

class SimHidSystem;

class SimHidDevice final : public HidDevice,
                           public HidReadHealth,
                           public std::enable_shared_from_this<SimHidDevice> {
 public:
  struct TimedReport {
    double at = 0;  // seconds after the device is plugged
    std::vector<std::uint8_t> bytes{};  // as the device sends it: report ID first when numbered
    HidStatus result = HidStatus::success;  // a failure delivers the report callback only
  };

  // What a feature read of one report ID answers. Without a scripted answer a report the
  // descriptor declares reads as zeros (wire form), and any other report ID fails with `error`.
  struct FeatureAnswer {
    HidStatus status = HidStatus::success;
    std::vector<std::uint8_t> bytes{};  // wire form
    // The length the device claims, when it lies about it (more than it sent, say).
    std::optional<std::size_t> claimedLength{};
    // Seconds the device takes to answer; a read with a shorter time limit spends its limit and
    // answers timeout. None: it never answers.
    std::optional<double> answersAfter = 0.0;
  };

  struct FeatureWrite {
    std::uint8_t reportID = 0;
    std::vector<std::uint8_t> bytes;
    HidStatus status = HidStatus::success;
    friend bool operator==(const FeatureWrite&, const FeatureWrite&) = default;
  };

  struct Script {
    std::vector<std::uint8_t> descriptor{};
    // Added to (and replacing) the properties derived from the descriptor: "ReportDescriptor",
    // "PrimaryUsagePage", "PrimaryUsage" and the three "Max…ReportSize" values.
    std::map<std::string, HidProperty, std::less<>> properties{};
    // Replaces the elements worked out from the descriptor (to script a malformed tree).
    std::optional<std::vector<HIDElement>> elements{};
    std::vector<TimedReport> reports{};
    // Without `reports`: the reports read one at a time as the replay reaches them (none: no
    // more), for a recording too long to hold. Times ascend as in `reports`.
    std::function<std::optional<TimedReport>()> reportSource{};
    std::map<std::uint8_t, FeatureAnswer> featureAnswers{};
    // Feature writes of these report IDs fail with the given status and change nothing.
    std::map<std::uint8_t, HidStatus> featureWriteResults{};
    // Feature writes of these report IDs succeed but the device keeps answering as before.
    std::set<std::uint8_t> featureWritesIgnored{};
    // Failed feature writes of these report IDs (featureWriteResults) still take effect: the
    // firmware switches and then reports an error.
    std::set<std::uint8_t> featureWriteFailuresApplied{};
    // Results of the first opens, in order (notPermitted, busy, …); later opens behave normally.
    std::vector<HidStatus> openResults{};
    std::optional<double> unplugAfter{};  // seconds after plugging
    std::uint64_t registryEntry = 0;
    // How the seconds a feature read waits pass (a fake clock's advance, in tests); none: unseen.
    std::function<void(double seconds)> spendTime{};
  };

  // Made by SimHidSystem::plug().
  SimHidDevice(Script script, std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock);

  // HidDevice
  HIDDeviceKey key() const override { return key_; }
  std::optional<HidProperty> property(std::string_view name) const override;
  std::span<const HIDElement> elements() const override { return elements_; }
  bool conformsTo(std::uint32_t usagePage, std::uint32_t usage) const override;
  HidStatus open(HidOpenMode mode) override;
  HidStatus close(HidOpenMode mode) override;
  void setInputValueCallback(InputValueCallback callback) override;
  void setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) override;
  void deliverWholeReports() override { values_.forget(); }
  void schedule() override { scheduled_ = true; }
  void unschedule() override { scheduled_ = false; }
  // Drops the reports sent and not yet delivered, and the scripted ones already due.
  void discardQueuedInput() override;
  HidFeatureRead getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer, double timeLimit) override;
  HidStatus setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) override;
  std::uint64_t registryEntry() const override { return script_.registryEntry; }

  // HidReadHealth: a failure the script sets, told to the observer on the next turn of the queue.
  std::optional<std::string> readFailure() const override { return readFailure_; }
  void setReadFailureObserver(std::function<void()> observer) override;
  void setReadFailure(std::optional<std::string> failure);

  // Sends one more input report, delivered on the next turn of the queue (if still open then).
  void sendReport(std::vector<std::uint8_t> bytes, HidStatus result = HidStatus::success);
  // The same from borrowed bytes, copied into a buffer an earlier report left: sending a report
  // allocates nothing once warm.
  void sendReportBytes(std::span<const std::uint8_t> bytes, HidStatus result = HidStatus::success);
  // Changes what later feature reads of `reportID` answer.
  void setFeatureAnswer(std::uint8_t reportID, FeatureAnswer answer);
  // Results of the next opens, in order.
  void setOpenResults(std::vector<HidStatus> results);
  // How later feature writes of `reportID` behave: their status, and whether the device's
  // answers change (a failure that still applies, or a success that is ignored).
  void setFeatureWriteBehaviour(std::uint8_t reportID, HidStatus status, bool applies);
  // Told of each feature write as the device receives it, before it answers.
  void setFeatureWriteObserver(std::function<void(const FeatureWrite&)> observer) {
    featureWriteObserver_ = std::move(observer);
  }

  // What the device saw, for tests.
  const std::vector<FeatureWrite>& featureWrites() const { return featureWrites_; }
  bool isPlugged() const { return state_ == State::plugged; }
  bool isOpen() const { return sharedOpens_ > 0 || seized_; }
  bool isSeized() const { return seized_; }
  bool isScheduled() const { return scheduled_; }
  // Why the descriptor gave no elements, when it did not parse.
  const std::optional<HIDElementTree::Error>& elementTreeError() const { return treeError_; }

 private:
  friend class SimHidSystem;
  // Pending: made, not yet plugged. Plugged: present. Gone: unplugged (for good; a re-plug is a
  // new device object).
  enum class State { pending, plugged, gone };

  void plugged();
  void unplugged();
  void deliver(const std::vector<std::uint8_t>& bytes, HidStatus result);
  // A sent report counts as arrived when it is sent (`sent`: its number), a scripted one at its
  // time (`due`: uptime seconds); either is dropped when a discard came after its arrival.
  void deliverSent(const std::vector<std::uint8_t>& bytes, HidStatus result, std::uint64_t sent);
  // Queues a sent report behind the others and posts its delivery; delivers the oldest one.
  void queueSent(std::vector<std::uint8_t> bytes, HidStatus result);
  void deliverOldestSent();
  void deliverDue(const std::vector<std::uint8_t>& bytes, HidStatus result, double due);
  // Queues scripted report `index` at its time, `delay` seconds from now; it queues the next one
  // when it runs, so the queue holds one report of the script at a time however long it is.
  void scheduleReport(std::size_t index, double delay);
  // The same for the next report of script_.reportSource, which the queue holds until it is due.
  void scheduleSourcedReport(bool first);
  bool canDeliver() const { return state_ == State::plugged && isOpen() && scheduled_; }
  std::size_t declaredFeatureLength(std::uint8_t reportID) const;

  const HIDDeviceKey key_ = HIDDeviceKey::next();
  Script script_;
  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<const Clock> clock_;
  std::vector<HIDElement> elements_;
  std::optional<HIDElementTree::Error> treeError_;
  std::map<std::string, HidProperty, std::less<>> properties_;
  HIDReportValues values_;
  std::vector<HIDReportValues::Value> deliveredValues_;  // the values of the report being delivered
  bool numbered_ = false;  // reports start with their report ID
  State state_ = State::pending;
  int sharedOpens_ = 0;
  bool seized_ = false;
  bool scheduled_ = false;
  std::shared_ptr<const InputValueCallback> valueCallback_;
  std::shared_ptr<const InputReportCallback> reportCallback_;
  std::span<std::uint8_t> reportBuffer_;
  std::vector<FeatureWrite> featureWrites_;
  std::uint64_t reportsSent_ = 0;
  // Sent reports not yet delivered, oldest first from sentHead_ on; each has one posting of
  // sentTask_ waiting for it. Delivered ones leave their buffers in spareSentBuffers_.
  struct SentReport {
    std::vector<std::uint8_t> bytes;
    HidStatus result = HidStatus::success;
    std::uint64_t sent = 0;
  };
  std::vector<SentReport> sentReports_;
  std::size_t sentHead_ = 0;
  std::vector<std::vector<std::uint8_t>> spareSentBuffers_;  // at most kSpareSentBuffers
  static constexpr std::size_t kSpareSentBuffers = 8;
  std::unique_ptr<ReusedTask> sentTask_;
  std::uint64_t sentDiscarded_ = 0;  // reports sent up to this number were discarded
  std::optional<double> discardedAt_;  // uptime of the last discard
  double pluggedAt_ = 0;             // uptime
  std::function<void(const FeatureWrite&)> featureWriteObserver_;
  std::optional<std::string> readFailure_;
  std::shared_ptr<const std::function<void()>> readFailureObserver_;
};

}  // namespace orvelo
