#pragma once
// When the windows redraw. A will-change announcement of a watched model only marks the views
// dirty; the redraw itself runs on a later main-queue turn, once however many announcements came
// in that turn, and no sooner than kMinimumInterval after the previous redraw (a burst of touch
// frames would otherwise redraw the panel on every frame). Only views shown at that moment
// redraw; a view draws the current state itself when it is shown again.
//
// Main thread only. Destroying it cancels a pending redraw.

#include <functional>
#include <memory>
#include <vector>

#include "foundation/MainQueue.h"
#include "foundation/Published.h"

namespace orvelo {

class UiRefresh {
 public:
  static constexpr double kMinimumInterval = 1.0 / 60.0;  // seconds

  struct View {
    std::function<bool()> isShown;
    std::function<void()> refresh;
  };

  explicit UiRefresh(std::shared_ptr<MainQueue> queue);
  ~UiRefresh();
  UiRefresh(const UiRefresh&) = delete;
  UiRefresh& operator=(const UiRefresh&) = delete;

  // Keeps `announcements` (a will-change subscription whose handler calls markDirty) alive.
  void keep(Subscription announcements);
  // A watched model is about to change.
  void markDirty();
  // Redraws `view` with the others; the subscription removes it.
  Subscription addView(View view);

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
  std::vector<Subscription> kept_;
};

}  // namespace orvelo
