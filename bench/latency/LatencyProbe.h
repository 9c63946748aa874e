#pragma once
// The latency program's hooks, wrapped around the ports so the driver's own code runs unchanged:
// a HID system whose devices say when each report reaches the device layer, and an event output
// that says when each post has returned (XTest has flushed its request by then).
//
// A report's arrival is stamped by the feeder thread as it hands the report over (as the hidraw
// reading thread stamps it); the report is then sent to the sim device on the main queue, which
// delivers it on a later turn. Two figures per report:
// - handled: until the last of its values has been taken (the frame went through the pipeline,
//   to the recognizer, the setup check or the calibration, whichever holds it), for every report;
// - posted: until the first output call after its delivery returned. Later calls before the next
//   report (a click's release, momentum) are not reports' events and are left out; a report whose
//   delivery posts nothing (a hand of ten fingers acts on lift; a window takes the touches) has
//   no such sample.
//
// Main thread only, except `recording`, which the feeder thread switches.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sim/SimHidDevice.h"
#include "platform/sim/SimHidSystem.h"
#include "ports/EventOutput.h"
#include "ports/EventOutputAvailability.h"
#include "ports/HidSystem.h"

namespace orvelo::latency {

using Steady = std::chrono::steady_clock;

class LatencyProbe {
 public:
  explicit LatencyProbe(std::size_t expectedSamples) {
    samples_.reserve(expectedSamples);
    handled_.reserve(expectedSamples);
  }

  // The report that arrived at `arrival` was sent to the sim device.
  void sent(Steady::time_point arrival) { inFlight_.push_back(arrival); }
  // The sim device delivers the oldest report sent (it keeps their order).
  void delivered();
  // The report being delivered, or one of its values, was taken.
  void valueTaken() { handledAt_ = Steady::now(); }
  // The device dropped what was sent and not delivered yet.
  void discarded() { inFlight_.clear(); }
  // An output call returned.
  void posted();

  // Samples are kept only while recording; the feeder thread switches it around the measured span.
  std::atomic<bool> recording{false};

  const std::vector<Steady::duration>& samples() const { return samples_; }
  const std::vector<Steady::duration>& handledSamples() const { return handled_; }
  std::uint64_t reportsDelivered() const { return delivered_; }

 private:
  void closeHandled();

  std::deque<Steady::time_point> inFlight_;
  // The report being delivered: when it arrived, whether it counts, when its last value was taken.
  std::optional<Steady::time_point> delivering_;
  bool deliveringCounts_ = false;
  std::optional<Steady::time_point> handledAt_;
  std::vector<Steady::duration> handled_;
  std::optional<Steady::time_point> pending_;  // the delivered report still waiting for its event
  std::vector<Steady::duration> samples_;
  std::uint64_t delivered_ = 0;  // while recording
};

// The sim HID system, its devices wrapped so each delivered report tells the probe.
class ProbedHidSystem final : public HidSystem {
 public:
  ProbedHidSystem(std::shared_ptr<SimHidSystem> inner, std::shared_ptr<LatencyProbe> probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}
  std::shared_ptr<HidManager> makeManager() override;
  HidAccess checkAccess() const override { return inner_->checkAccess(); }

 private:
  std::shared_ptr<SimHidSystem> inner_;
  std::shared_ptr<LatencyProbe> probe_;
};

// The session's event output, each post and intent told to the probe once it has returned.
class ProbedEventOutput final : public EventOutput, public EventOutputAvailability {
 public:
  ProbedEventOutput(std::shared_ptr<EventOutput> inner, std::shared_ptr<LatencyProbe> probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}

  void post(const SynthEvent& event) override {
    inner_->post(event);
    probe_->posted();
  }
  void postIntent(const DesktopIntent& intent) override {
    inner_->postIntent(intent);
    probe_->posted();
  }
  void warp(Point location) override { inner_->warp(location); }
  std::optional<Point> cursorPosition() const override { return inner_->cursorPosition(); }
  std::optional<bool> primaryButtonDown() const override { return inner_->primaryButtonDown(); }
  EventFlags modifierFlags() const override { return inner_->modifierFlags(); }
  std::optional<std::string> unavailableReason() const override { return eventOutputUnavailableReason(inner_.get()); }

 protected:
  // The inner output's own answer, through the one public creation call that takes any type.
  bool canCreate(SynthEvent::Type type) override { return inner_->createEvent(std::nullopt, type).has_value(); }

 private:
  std::shared_ptr<EventOutput> inner_;
  std::shared_ptr<LatencyProbe> probe_;
};

}  // namespace orvelo::latency
