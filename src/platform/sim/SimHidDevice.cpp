/*
 * Simulates a HID device from a Script. The constructor builds the element list and the properties
 * the platform would report. plugged() starts timed delivery of scripted or sourced input reports
 * on the queue, and deliver() hands each report to the report callback and then decodes changed
 * values for the value callback. Reports sent by tests wait in a first-in, first-out list that a
 * reused task drains one at a time. discardQueuedInput drops sent reports and timed reports from
 * before it. Queued tasks hold only weak references, so they do nothing once the device is gone.
 */
#include "platform/sim/SimHidDevice.h"

#include <algorithm>
#include <cstring>

namespace orvelo {
namespace {

void putInteger(std::map<std::string, HidProperty, std::less<>>& properties, const char* name, std::int64_t value) {
  // Overwrites any earlier value under the same name.
  properties[name] = HidProperty{value};
}

}  // namespace

SimHidDevice::SimHidDevice(Script script, std::shared_ptr<MainQueue> queue, std::shared_ptr<const Clock> clock)
    : script_(std::move(script)), queue_(std::move(queue)), clock_(std::move(clock)), values_(std::span<const HIDElement>{}) {
  std::optional<HIDElementTree> tree;
  // An empty descriptor builds no tree. A descriptor that fails to parse leaves no tree and
  // records the error in treeError_.
  if (!script_.descriptor.empty()) {
    auto built = HIDElementTree::fromDescriptor(script_.descriptor);
    if (built) {
      tree = std::move(*built);
    } else {
      treeError_ = built.error();
    }
  }
  // Elements listed by the script win over the parsed tree. With neither, the device has no
  // elements.
  elements_ = script_.elements ? *script_.elements : tree ? tree->elements() : std::vector<HIDElement>{};
  values_ = HIDReportValues(elements_);
  // If any element has a nonzero report ID, deliver() reads the ID from each report's first byte.
  numbered_ = std::any_of(elements_.begin(), elements_.end(), [](const HIDElement& e) { return e.reportID != 0; });

  // What the platform derives from the descriptor, unless the script says otherwise.
  if (!script_.descriptor.empty()) properties_["ReportDescriptor"] = HidProperty{script_.descriptor};
  // The first application collection gives the primary usage.
  const auto applications = HIDElementTree::applicationUsages(elements_);
  if (!applications.empty()) {
    putInteger(properties_, "PrimaryUsagePage", applications.front().usagePage);
    putInteger(properties_, "PrimaryUsage", applications.front().usage);
  }
  if (tree) {
    const auto putSize = [&](const char* name, HidReportType type) {
      // Report types with length zero get no size property.
      if (const std::size_t length = tree->maxReportLength(type)) putInteger(properties_, name, static_cast<std::int64_t>(length));
    };
    putSize("MaxInputReportSize", HidReportType::input);
    putSize("MaxOutputReportSize", HidReportType::output);
    putSize("MaxFeatureReportSize", HidReportType::feature);
  }
  // Script properties are applied last, so they override every derived one.
  for (const auto& [name, value] : script_.properties) properties_[name] = value;
}

std::optional<HidProperty> SimHidDevice::property(std::string_view name) const {
  const auto it = properties_.find(name);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

bool SimHidDevice::conformsTo(std::uint32_t usagePage, std::uint32_t usage) const {
  // Matches any application collection, not only the primary one.
  const auto applications = HIDElementTree::applicationUsages(elements_);
  return std::find(applications.begin(), applications.end(), HidUsagePair{usagePage, usage}) != applications.end();
}

HidStatus SimHidDevice::open(HidOpenMode mode) {
  // Scripted results are used up front first, one per call. A scripted success falls through to
  // the real checks. Example: {exclusiveAccess, success} fails the first open, and the second open
  // runs the normal checks.
  if (!script_.openResults.empty()) {
    const HidStatus scripted = script_.openResults.front();
    script_.openResults.erase(script_.openResults.begin());
    if (scripted != HidStatus::success) return scripted;
  }
  if (state_ != State::plugged) return HidStatus::noDevice;
  // A seize blocks every later open of either mode, but a seize still succeeds while shared opens
  // are held.
  if (seized_) return HidStatus::exclusiveAccess;
  if (mode == HidOpenMode::seize) {
    seized_ = true;
  } else {
    ++sharedOpens_;
  }
  return HidStatus::success;
}

HidStatus SimHidDevice::close(HidOpenMode mode) {
  if (state_ != State::plugged) return HidStatus::noDevice;
  if (mode == HidOpenMode::seize) {
    // Closing a mode that is not open is an error, so the count never goes below zero.
    if (!seized_) return HidStatus::error;
    seized_ = false;
  } else {
    if (sharedOpens_ == 0) return HidStatus::error;
    --sharedOpens_;
  }
  return HidStatus::success;
}

void SimHidDevice::setInputValueCallback(InputValueCallback callback) {
  // Held in a shared pointer so that deliver() can keep the callback it is running alive while
  // that callback is replaced.
  valueCallback_ = callback ? std::make_shared<const InputValueCallback>(std::move(callback)) : nullptr;
}

void SimHidDevice::setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) {
  // The buffer is kept only together with a callback.
  reportBuffer_ = callback ? buffer : std::span<std::uint8_t>{};
  reportCallback_ = callback ? std::make_shared<const InputReportCallback>(std::move(callback)) : nullptr;
}

void SimHidDevice::sendReport(std::vector<std::uint8_t> bytes, HidStatus result) {
  queueSent(std::move(bytes), result);
}

void SimHidDevice::sendReportBytes(std::span<const std::uint8_t> bytes, HidStatus result) {
  std::vector<std::uint8_t> buffer;
  // Reuses a buffer from a delivered report to avoid a new allocation.
  if (!spareSentBuffers_.empty()) {
    buffer = std::move(spareSentBuffers_.back());
    spareSentBuffers_.pop_back();
  }
  buffer.assign(bytes.begin(), bytes.end());
  queueSent(std::move(buffer), result);
}

void SimHidDevice::queueSent(std::vector<std::uint8_t> bytes, HidStatus result) {
  // Sent reports are numbered from 1. discardQueuedInput compares against this number.
  sentReports_.push_back({std::move(bytes), result, ++reportsSent_});
  // The task is created once and reused. Each run delivers only the oldest waiting report.
  if (!sentTask_) {
    sentTask_ = std::make_unique<ReusedTask>(queue_, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->deliverOldestSent();
    });
  }
  sentTask_->post();
}

void SimHidDevice::deliverOldestSent() {
  if (sentHead_ >= sentReports_.size()) return;
  // Taken out first: a callback may send more, which may move the list.
  SentReport report = std::move(sentReports_[sentHead_++]);
  // Once every report is delivered, the list and the head are reset, so the list does not grow
  // over a long run.
  if (sentHead_ == sentReports_.size()) {
    sentReports_.clear();
    sentHead_ = 0;
  }
  deliverSent(report.bytes, report.result, report.sent);
  // At most kSpareSentBuffers buffers are kept for reuse.
  if (spareSentBuffers_.size() < kSpareSentBuffers) spareSentBuffers_.push_back(std::move(report.bytes));
}

void SimHidDevice::discardQueuedInput() {
  // Every report sent so far counts as discarded. Example: after reports 1 to 3 are sent and then
  // discarded, only report 4 and later are delivered. Timed reports are compared against the
  // uptime instead.
  sentDiscarded_ = reportsSent_;
  discardedAt_ = clock_->uptime();
}

void SimHidDevice::deliverSent(const std::vector<std::uint8_t>& bytes, HidStatus result, std::uint64_t sent) {
  if (sent <= sentDiscarded_) return;
  deliver(bytes, result);
}

void SimHidDevice::deliverDue(const std::vector<std::uint8_t>& bytes, HidStatus result, double due) {
  // Due at the very moment of the discard counts as arriving with it, not before it.
  if (discardedAt_ && due < *discardedAt_) return;
  deliver(bytes, result);
}

void SimHidDevice::plugged() {
  // Only a pending device plugs in. A repeated call, or one after unplugging, is ignored.
  if (state_ != State::pending) return;
  state_ = State::plugged;
  pluggedAt_ = clock_->uptime();
  // The scripted report list takes precedence over reportSource.
  if (!script_.reports.empty()) {
    scheduleReport(0, script_.reports.front().at);
  } else if (script_.reportSource) {
    scheduleSourcedReport(true);
  }
}

void SimHidDevice::scheduleSourcedReport(bool first) {
  auto report = script_.reportSource();
  if (!report) return;
  // Negative times are clamped to the moment of plugging in.
  const double due = pluggedAt_ + std::max(report->at, 0.0);
  // As scheduleReport() counts it, to the last bit: the first delay is the report's own time.
  const double delay = first ? report->at : due - clock_->uptime();
  queue_->postAfter(delay, [weak = weak_from_this(), report = std::move(*report), due] {
    const auto self = weak.lock();
    if (!self) return;
    // The next sourced report is fetched and scheduled before this one is delivered. A source that
    // answers none ends the chain.
    self->scheduleSourcedReport(false);
    self->deliverDue(report.bytes, report.result, due);
  });
}

void SimHidDevice::scheduleReport(std::size_t index, double delay) {
  // Due times stay anchored at the plug moment. Example: plugged at 10 with reports at 0.5 and
  // 2.0, the first runs at 10.5 and the second is posted with a delay of 10 + 2 − 10.5 = 1.5.
  const double due = pluggedAt_ + std::max(script_.reports[index].at, 0.0);
  queue_->postAfter(delay, [weak = weak_from_this(), index, due] {
    const auto self = weak.lock();
    if (!self) return;
    // The next report is queued first, so what this one sets off for the same moment runs after it.
    const auto& reports = self->script_.reports;
    if (index + 1 < reports.size()) {
      self->scheduleReport(index + 1, self->pluggedAt_ + std::max(reports[index + 1].at, 0.0) - self->clock_->uptime());
    }
    self->deliverDue(reports[index].bytes, reports[index].result, due);
  });
}

void SimHidDevice::unplugged() {
  // Unplugging drops every shared open and any seize, from any state.
  state_ = State::gone;
  sharedOpens_ = 0;
  seized_ = false;
}

void SimHidDevice::deliver(const std::vector<std::uint8_t>& bytes, HidStatus result) {
  if (!canDeliver()) return;  // a report nobody listens to is lost, as on the wire
  const std::uint64_t timestamp = clock_->hostTicks();
  // Unnumbered devices, and empty reports, use report ID 0.
  const std::uint32_t reportID = numbered_ && !bytes.empty() ? bytes.front() : 0;

  if (const auto callback = reportCallback_) {
    // The copy is cut to fit the buffer, but the full report length is still passed on.
    const std::size_t copied = std::min(bytes.size(), reportBuffer_.size());
    if (copied > 0) std::memcpy(reportBuffer_.data(), bytes.data(), copied);
    (*callback)(HidInputReport{result, HidReportType::input, reportID, reportBuffer_.first(copied), bytes.size(), timestamp});
  }
  // A failed report reaches only the report callback. The second check covers a report callback
  // that stopped delivery.
  if (result != HidStatus::success || !canDeliver()) return;

  // The values are worked out even without a value callback, so "changed" always means changed
  // since the last report the device delivered.
  // Copied out: a callback may make the values forget what they read. The copy's buffer is kept
  // from report to report (deliveries never nest: the queue runs one task at a time).
  const auto changed = values_.read(bytes);
  deliveredValues_.assign(changed.begin(), changed.end());
  std::shared_ptr<const InputValueCallback> callback;
  for (const auto& value : deliveredValues_) {
    // Re-checked before every value: a callback may close, unschedule, unregister or replace
    // itself. Held anew only when replaced, as a copy per value costs more than the value.
    if (callback != valueCallback_) callback = valueCallback_;
    if (!callback || !canDeliver()) return;
    (*callback)(HidStatus::success, HidInputValue{&elements_[value.elementIndex], value.value, timestamp});
  }
}

std::size_t SimHidDevice::declaredFeatureLength(std::uint8_t reportID) const {
  std::uint64_t bits = 0;
  bool declared = false;
  for (const HIDElement& e : elements_) {
    if (e.type != HidElementType::feature || e.reportID != reportID) continue;
    declared = true;
    // The arithmetic is 64-bit so that the size times count product cannot overflow.
    bits = std::max<std::uint64_t>(bits, std::uint64_t{e.bitOffset} + std::uint64_t{e.reportSize} * e.reportCount);
  }
  if (!declared) return 0;
  // The highest bit end is rounded up to bytes, plus one byte for a nonzero ID. Example: an
  // element at offset 0 with size 8 and count 3 under ID 2 gives 24 bits, which is 3 bytes plus 1,
  // so 4.
  return static_cast<std::size_t>((bits + 7) / 8) + (reportID != 0 ? 1 : 0);
}

HidFeatureRead SimHidDevice::getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer,
                                              double timeLimit) {
  if (state_ != State::plugged) return {HidStatus::noDevice, 0};
  FeatureAnswer answer;
  // A scripted answer wins. A report ID that is neither scripted nor declared fails with error.
  if (const auto it = script_.featureAnswers.find(reportID); it != script_.featureAnswers.end()) {
    answer = it->second;
  } else if (const std::size_t length = declaredFeatureLength(reportID)) {
    answer.bytes.assign(length, 0);
    // The default answer is zero-filled, with the ID in the first byte, as on the wire.
    if (reportID != 0) answer.bytes.front() = reportID;
  } else {
    return {HidStatus::error, 0};
  }
  // An answer without answersAfter never arrives in time. Example: answersAfter 0.2 with a limit
  // of 0.1 spends 0.1 and times out.
  const bool answersInTime = answer.answersAfter && *answer.answersAfter <= timeLimit;
  // Lets the test's clock advance by the time the read took. A negative limit spends nothing.
  if (script_.spendTime) script_.spendTime(answersInTime ? *answer.answersAfter : std::max(timeLimit, 0.0));
  if (!answersInTime) return {HidStatus::timeout, 0};
  if (answer.status != HidStatus::success) return {answer.status, 0};
  const std::size_t copied = std::min(answer.bytes.size(), buffer.size());
  if (copied > 0) std::memcpy(buffer.data(), answer.bytes.data(), copied);
  // A scripted claimedLength is reported even when it differs from the number of bytes copied.
  return {HidStatus::success, answer.claimedLength.value_or(copied)};
}

void SimHidDevice::setReadFailureObserver(std::function<void()> observer) {
  readFailureObserver_ = observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
}

void SimHidDevice::setReadFailure(std::optional<std::string> failure) {
  // Setting the same failure again posts nothing. Each change posts one observer call.
  if (failure == readFailure_) return;
  readFailure_ = std::move(failure);
  queue_->post([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    if (const auto observer = self->readFailureObserver_) (*observer)();
  });
}

HidStatus SimHidDevice::setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) {
  if (state_ != State::plugged) return HidStatus::noDevice;
  std::vector<std::uint8_t> bytes(report.begin(), report.end());
  HidStatus status = HidStatus::success;
  if (bytes.empty() || (reportID != 0 && bytes.front() != reportID)) {
    status = HidStatus::badArgument;  // not in wire form for this report ID
  } else if (const auto it = script_.featureWriteResults.find(reportID); it != script_.featureWriteResults.end()) {
    status = it->second;
  }
  // A success applies unless writes to that ID are marked ignored. A failure applies only if it is
  // marked as applied, and a badArgument never applies.
  const bool applies = status == HidStatus::success ? !script_.featureWritesIgnored.contains(reportID)
                                                     : status != HidStatus::badArgument &&
                                                           script_.featureWriteFailuresApplied.contains(reportID);
  // The observer sees the write before it changes later reads.
  if (featureWriteObserver_) featureWriteObserver_(FeatureWrite{reportID, bytes, status});
  // An applied write becomes what later feature reads of that ID answer.
  if (applies) script_.featureAnswers[reportID] = FeatureAnswer{HidStatus::success, bytes, std::nullopt};
  featureWrites_.push_back({reportID, std::move(bytes), status});
  return status;
}

void SimHidDevice::setFeatureWriteBehaviour(std::uint8_t reportID, HidStatus status, bool applies) {
  if (status == HidStatus::success) {
    // A success result removes the override and restores the default.
    script_.featureWriteResults.erase(reportID);
  } else {
    script_.featureWriteResults[reportID] = status;
  }
  // The ignored and applied sets are updated together, so an ID is in at most one of them.
  if (applies) {
    script_.featureWritesIgnored.erase(reportID);
    script_.featureWriteFailuresApplied.insert(reportID);
  } else {
    script_.featureWritesIgnored.insert(reportID);
    script_.featureWriteFailuresApplied.erase(reportID);
  }
}

void SimHidDevice::setFeatureAnswer(std::uint8_t reportID, FeatureAnswer answer) {
  // Replaces the answer for that ID, including one left by an earlier applied write.
  script_.featureAnswers[reportID] = std::move(answer);
}

// Replaces any results not yet used.
void SimHidDevice::setOpenResults(std::vector<HidStatus> results) { script_.openResults = std::move(results); }

}  // namespace orvelo
