/*
 * Coalesces will-change announcements into one throttled redraw: markDirty sets a flag and posts
 * at most one delayed item, and run clears both, stamps the time and refreshes the shown views.
 * Posted work and view subscriptions hold State weakly, so they do nothing once it is gone.
 */
#include "app/UiRefresh.h"

#include <algorithm>
#include <limits>

namespace orvelo {

struct UiRefresh::State {
  std::shared_ptr<MainQueue> queue;
  std::vector<std::shared_ptr<View>> views;
  std::shared_ptr<WorkItem> pending;
  bool dirty = false;
  double lastRefresh = -std::numeric_limits<double>::infinity();
};

UiRefresh::UiRefresh(std::shared_ptr<MainQueue> queue) : state_(std::make_shared<State>()) {
  state_->queue = std::move(queue);
}

UiRefresh::~UiRefresh() {
  if (state_->pending) state_->pending->cancel();
}

void UiRefresh::keep(Subscription announcements) { kept_.push_back(std::move(announcements)); }

void UiRefresh::markDirty() {
  auto& state = *state_;
  state.dirty = true;
  if (state.pending) return;
  // Last redraw at 10.000 s, now 10.005 s: delay 10.000 + 0.0167 - 10.005 ≈ 0.012 s; the initial
  // minus infinity gives 0.
  const double delay = std::max(0.0, state.lastRefresh + kMinimumInterval - state.queue->now());
  std::weak_ptr<State> weak = state_;
  state.pending = state.queue->postAfter(delay, [weak] {
    if (const auto locked = weak.lock()) run(locked);
  });
}

void UiRefresh::run(const std::shared_ptr<State>& state) {
  // Reset first so a markDirty during the refresh posts the next redraw.
  state->pending.reset();
  if (!state->dirty) return;
  state->dirty = false;
  state->lastRefresh = state->queue->now();
  // A refresh may add or remove views (a page switch): work on a snapshot.
  const auto views = state->views;
  for (const auto& view : views) {
    if (view->isShown()) view->refresh();
  }
}

Subscription UiRefresh::addView(View view) {
  auto entry = std::make_shared<View>(std::move(view));
  state_->views.push_back(entry);
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, entry] {
    if (const auto state = weak.lock()) std::erase(state->views, entry);
  });
}

}  // namespace orvelo
