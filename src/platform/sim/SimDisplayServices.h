#pragma once
// Scripted displays for tests and the demonstration run: a list of screens, each with the facts
// the display services would report. Tests plug, unplug, rotate and re-identify displays by
// replacing or editing the list; the next read sees the change, and announce it with
// notifyScreensChanged, as the window system would.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "ports/DisplayServices.h"

namespace orvelo {

class SimDisplayServices final : public DisplayServices {
 public:
  struct SimScreen {
    Rect frame{};
    std::string name = "Display";
    // None: a screen without a numeric ID (its facts below are then unreachable).
    std::optional<std::uint32_t> displayID{};
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    bool builtin = false;
    double rotation = 0;
    std::optional<std::string> uuid{};
    double backingScaleFactor = 1;
    friend bool operator==(const SimScreen&, const SimScreen&) = default;
  };

  // With a queue, announcements are posted to it and reach the handlers when it runs them;
  // without one they are delivered at once, inside notifyScreensChanged.
  explicit SimDisplayServices(std::vector<SimScreen> screens = {}, std::shared_ptr<MainQueue> queue = nullptr)
      : screens_(std::move(screens)), queue_(std::move(queue)) {}

  void setScreens(std::vector<SimScreen> screens) { screens_ = std::move(screens); }
  // The scripted list, in window-system order, for editing in place.
  std::vector<SimScreen>& scriptedScreens() { return screens_; }
  // How many times the screen list was read.
  std::size_t screenReads() const { return screenReads_; }
  // Announces a change of the screen configuration to the subscribers.
  void notifyScreensChanged();
  std::size_t screenChangeSubscriberCount() const { return screenChanges_.subscriberCount(); }

  std::vector<Screen> screens() const override;
  // Moves on when the scripted list differs from the one it last answered for, however it was
  // edited.
  std::optional<std::uint64_t> factsGeneration() const override;
  Subscription subscribeScreenChanges(Handler handler) const override;
  std::uint32_t vendorNumber(std::uint32_t displayID) const override;
  std::uint32_t modelNumber(std::uint32_t displayID) const override;
  bool isBuiltin(std::uint32_t displayID) const override;
  double rotation(std::uint32_t displayID) const override;
  std::optional<std::string> uuidString(std::uint32_t displayID) const override;
  double backingScaleFactor(std::uint32_t displayID) const override;

 private:
  const SimScreen* find(std::uint32_t displayID) const;

  std::vector<SimScreen> screens_;
  std::shared_ptr<MainQueue> queue_;
  Signal<> screenChanges_;
  mutable std::size_t screenReads_ = 0;
  mutable std::vector<SimScreen> generationScreens_;
  mutable std::uint64_t generation_ = 0;
};

}  // namespace orvelo
