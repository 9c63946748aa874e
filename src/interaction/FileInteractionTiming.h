#pragma once
// How long file interaction takes on the main thread, measured only for a while after a direct
// file interaction was applied: four stages (a pointer frame, a gesture's hand-over to the event
// output, an object-menu hand-off, and one pass of the main loop), with counters and the latest
// slow samples in `evidence()`, and `onSlow` for its owner's log (at most kSlowCallsPerStage calls
// per stage for the life of the object; the counters keep counting).
//
// Made by the coordinator for its own lifetime. Main thread only: the pass observer is on the main
// loop, and the owner calls finish() there. Holds itself weakly in the observer, which is removed
// when the object is destroyed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/MainQueue.h"
#include "foundation/Result.h"
#include "interaction/FileInteractionTimingEvidence.h"

namespace orvelo {

class FileInteractionTiming : public std::enable_shared_from_this<FileInteractionTiming> {
 public:
  enum class Stage {
    inputFrame,   // the coordinator's processing of one pointer frame
    mouseOutput,  // the coordinator's hand-over of one gesture event to the event output
    menuHandoff,  // a file object menu hand-off, from the drag's request to its completion
    mainRunLoop,  // one pass of the main loop, from its start to the point it waits again
  };

  using Clock = std::function<double()>;  // seconds
  using SlowHandler = std::function<void(Stage, std::int64_t milliseconds)>;

  static constexpr std::int64_t kSlowMilliseconds = 50;
  static constexpr std::int64_t kLongestMilliseconds = 60'000;
  static constexpr std::int64_t kSlowCallsPerStage = 8;

  // With `observesMainRunLoop`, measures every pass of `mainQueue`'s loop that begins inside the
  // window; a queue that cannot report passes (or none) leaves the object without an observer.
  // An empty `clock` reads the system uptime.
  static std::shared_ptr<FileInteractionTiming> make(bool observesMainRunLoop, Clock clock, SlowHandler onSlow,
                                                     const std::shared_ptr<MainQueue>& mainQueue);

  FileInteractionTiming(const FileInteractionTiming&) = delete;
  FileInteractionTiming& operator=(const FileInteractionTiming&) = delete;

  // End of the measuring window on the clock; absent: measure nothing. The coordinator sets it
  // 10 s ahead whenever it applies a direct interaction to a file-browser region.
  std::optional<double> interestedUntil() const { return interestedUntil_; }
  void setInterestedUntil(std::optional<double> until) { interestedUntil_ = until; }
  // A reading of the clock the window and the stages are measured on.
  double now() const { return clock_(); }

  // Ends the measured stage `stage` that began at `since` (a clock reading). Stages that began
  // outside the window are not counted, even when they end inside it; a negative or non-finite
  // duration is not counted either. Durations are whole milliseconds (half away from zero), at
  // most kLongestMilliseconds.
  void finish(Stage stage, double since);

  const FileInteractionTimingEvidence& evidence() const { return evidence_; }
  // Whether main-loop passes are being observed.
  bool observesPasses() const { return passes_.has_value(); }

 private:
  FileInteractionTiming(Clock clock, SlowHandler onSlow);
  void passBegan();
  void passWaits();

  Clock clock_;
  SlowHandler onSlow_;
  std::optional<double> interestedUntil_;
  std::optional<double> sourceBegan_;  // start of the pass being measured
  std::optional<Subscription> passes_;
  std::array<std::int64_t, 4> logged_{};  // onSlow calls made, per stage
  FileInteractionTimingEvidence evidence_;
};

template <>
struct EnumText<FileInteractionTiming::Stage> {
  using S = FileInteractionTiming::Stage;
  static constexpr std::array<std::pair<S, std::string_view>, 4> entries{{
      {S::inputFrame, "inputFrame"},
      {S::mouseOutput, "mouseOutput"},
      {S::menuHandoff, "menuHandoff"},
      {S::mainRunLoop, "mainRunLoop"},
  }};
};

}  // namespace orvelo
