#pragma once
// A shadow comparison of two decoders of a WCH-based touchscreen's raw report 13: the fixed WCH
// decoder that drives the touchscreen, and the generic decoder built from its report descriptor,
// which the compatibility catalog's shadow plan says can read the same report. Every live report
// the production decoder handled is decoded a second time; each side proves on its own whether it
// delivers independent simultaneous contacts, rejections are counted per side, and so are reports
// on which the two disagree.
//
// The window arms when an armed side sees two contacts and ends 8 s later, after 4096 compared
// reports or at 512 KiB of compared report bytes. A finished comparison ignores further reports.
// Shadow frames go only to the verifiers, never to the gesture path.
//
// Ownership and threading: shared by its owner (the connection's input observation), main thread
// only; the end-of-window timer holds it weakly and is cancelled when it goes. A report costs one
// descriptor decode (which allocates its frame) and a comparison of two short contact lists.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/IndependentTouchVerifier.h"
#include "decoding/ShadowPlan.h"
#include "decoding/WCHRawTouchReport.h"
#include "foundation/MainQueue.h"
#include "observation/ParserComparisonSnapshot.h"

namespace orvelo {

class CompatibilityCatalog;

class RawParserComparison final : public std::enable_shared_from_this<RawParserComparison> {
 public:
  using UptimeFunction = std::function<double()>;
  using State = ParserComparisonSnapshot::State;

  static constexpr double kWindowSeconds = 8.0;
  static constexpr std::int64_t kMaxReports = 4096;
  static constexpr std::int64_t kMaxBytes = 0x80000;  // 512 KiB
  // The raw report of the WCH controller that both decoders read.
  static constexpr std::uint8_t kReportID = 13;

  // The comparison for one touchscreen, or none: without a catalog, without a
  // "parallel-hid-input" plan for report 13 of this controller (vendor, product, the descriptor's
  // SHA-256 and the USB interface), or when the plan's report cannot be decoded from the
  // descriptor. Without `now` the system uptime is used; without `queue` no timer runs and the
  // deadline is checked only when a report arrives.
  static std::shared_ptr<RawParserComparison> create(std::int64_t vendorID, std::int64_t productID,
                                                     std::span<const std::uint8_t> descriptor,
                                                     std::optional<std::int64_t> interfaceNumber,
                                                     const CompatibilityCatalog* catalog, UptimeFunction now = {},
                                                     std::shared_ptr<MainQueue> queue = nullptr);

  // A new comparison of the same decoder and plan with the same clock and queue, waiting for
  // touch again.
  std::shared_ptr<RawParserComparison> restarted() const;

  ~RawParserComparison();
  RawParserComparison(const RawParserComparison&) = delete;
  RawParserComparison& operator=(const RawParserComparison&) = delete;

  // One input report as delivered (report ID byte first) with what the production WCH decoder
  // made of it.
  void observe(std::uint32_t reportID, std::span<const std::uint8_t> bytes, const WCHRawTouchReport::Result& production);

  ParserComparisonSnapshot snapshot() const;
  const ShadowPlan& plan() const { return plan_; }
  std::optional<double> deadline() const { return deadline_; }

  // Only create() can name Key; the constructor is public for std::make_shared.
 private:
  struct Key {
    explicit Key() = default;
  };

 public:
  RawParserComparison(Key, DescriptorTouchReport decoder, ShadowPlan plan, UptimeFunction now,
                      std::shared_ptr<MainQueue> queue);

 private:
  void startObserving();
  void finish();

  DescriptorTouchReport decoder_;
  ShadowPlan plan_;
  UptimeFunction now_;
  std::shared_ptr<MainQueue> queue_;
  IndependentTouchVerifier wch_;
  IndependentTouchVerifier standard_;
  std::optional<double> deadline_;
  std::shared_ptr<WorkItem> timer_;
  // Saturating counters.
  std::int64_t bytesCompared_ = 0;
  std::int64_t reportsCompared_ = 0;
  std::int64_t wchRejections_ = 0;
  std::int64_t descriptorRejections_ = 0;
  std::int64_t disagreements_ = 0;
  State state_ = State::waitingForTouch;
  std::vector<ParserComparisonSnapshot::Strategy> verifiedStrategies_;
};

}  // namespace orvelo
