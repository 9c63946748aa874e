#pragma once
// A pinch as the frontmost application's zoom keyboard shortcuts: Command-= to zoom in,
// Command-minus to zoom out. In generic mode each whole step is one key press and a pinch held
// still keeps repeating its direction like a held key (after 0.2 s, then every 0.08 s) until it
// turns around or ends; Command is released at the end. With application shortcuts (Preview,
// Photos, a browser page document) a change gives at most one key, paced, the first after half a
// step.
//
// Main thread only. Timers are main-queue work items that hold the backend weakly and act only
// while still its current timer; the backend is built shared so they can.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/MainQueue.h"
#include "output/ChromePageZoomTarget.h"
#include "output/InteractionEventIdentity.h"
#include "output/MagnifyBackend.h"
#include "ports/EventOutput.h"
#include "ports/InputPreferences.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class KeyboardMagnifyBackend final : public MagnifySubmissionReporting,
                                     public std::enable_shared_from_this<KeyboardMagnifyBackend> {
 public:
  static constexpr std::uint16_t kKeyEquals = 24;
  static constexpr std::uint16_t kKeyMinus = 27;
  static constexpr std::uint16_t kKeyLeftCommand = 55;
  static constexpr double kRepeatDelay = 0.2;
  static constexpr double kRepeatInterval = 0.08;
  static constexpr double kMinimumShortcutInterval = 0.09;

  enum class PendingDirection { none, zoomIn, zoomOut };

  // Flags for the key-up of an application shortcut, from the created key-up event.
  using ModifierFlags = std::function<EventFlags(const SynthEvent&)>;

  struct Dependencies {
    const TouchSettings& settings;
    std::shared_ptr<EventOutput> output;
    std::shared_ptr<MainQueue> queue;
    std::shared_ptr<const InputPreferences> inputPreferences;
    // Seconds; pacing of application shortcuts is measured on it.
    std::function<double()> clock;
    EventSource::State sourceState = EventSource::State::hidSystem;
    ModifierFlags modifierFlags{};
    // Every event leaves through it, stamped with the process marker first.
    EventPoster postEvent;
  };

  static std::shared_ptr<KeyboardMagnifyBackend> make(Dependencies dependencies);
  ~KeyboardMagnifyBackend() override;

  void magnifyBegan(Point at) override;
  void magnifyChanged(Point at, double magnification) override;
  void magnifyEnded(Point at) override;
  void cancel() override;
  bool didSubmitChange() const override { return didSubmitChange_; }

  // One key press: key-down then key-up, both or neither.
  bool postKey(std::uint16_t keyCode, EventFlags flags);
  // Starts the key repeat of `direction` unless a repeat timer exists.
  void startRepeatIfNeeded(PendingDirection direction);

  // Application flags, set by the injector after building or beginning the backend.
  bool requiresShift = false;
  bool usesPreviewShortcuts = false;
  bool usesPhotosShortcuts = false;
  bool usesChromePageShortcuts = false;
  ChromePageZoomTarget::StatusFunction chromePageStatus{};

  PendingDirection pendingDirection() const { return pendingDirection_; }
  bool isRepeating() const { return repeatTimer_ != nullptr; }

 private:
  struct RepeatTimer {
    std::shared_ptr<WorkItem> item;
  };

  explicit KeyboardMagnifyBackend(Dependencies dependencies);
  bool usesApplicationShortcuts() const {
    return usesPreviewShortcuts || usesPhotosShortcuts || usesChromePageShortcuts;
  }
  EventFlags genericFlags() const;
  void stopRepeat();
  void scheduleRepeatTick(const std::shared_ptr<RepeatTimer>& timer, double delay, bool posts);
  void repeatTick(const std::shared_ptr<RepeatTimer>& timer, bool posts);

  const TouchSettings& settings_;
  std::shared_ptr<EventOutput> output_;
  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<const InputPreferences> inputPreferences_;
  std::optional<EventSource> src_;
  MagnifyAccumulator accumulator_;
  EventPoster postEvent_;
  ModifierFlags modifierFlags_;
  bool didSubmitChange_ = false;
  std::optional<double> lastPreviewStepAt_;
  std::optional<bool> previewMotionWasPositive_;
  std::function<double()> clock_;
  std::shared_ptr<RepeatTimer> repeatTimer_;
  PendingDirection pendingDirection_ = PendingDirection::none;
};

}  // namespace orvelo
