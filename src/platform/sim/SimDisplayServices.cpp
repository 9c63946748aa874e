/*
 * Answers the display port from a scripted list of SimScreen values. screens() maps each entry to
 * a Screen and counts the read. factsGeneration() compares the list with a snapshot of the one it
 * last answered for. Per-display facts come from a linear search by displayID, and change
 * announcements go through the signal, either at once or by a posted task.
 */
#include "platform/sim/SimDisplayServices.h"

namespace orvelo {

std::vector<DisplayServices::Screen> SimDisplayServices::screens() const {
  // Counted even on a const call, through a mutable counter, so tests can see how often the list
  // was fetched.
  ++screenReads_;
  std::vector<Screen> out;
  out.reserve(screens_.size());
  for (const auto& s : screens_) out.push_back({s.frame, s.name, s.displayID});
  return out;
}

std::optional<std::uint64_t> SimDisplayServices::factsGeneration() const {
  // Compares whole lists by value, so an edit through scriptedScreens() counts as well as
  // setScreens(). The snapshot starts empty: a first call with one screen bumps the generation
  // from 0 to 1, while a first call with no screens answers 0.
  if (screens_ != generationScreens_) {
    generationScreens_ = screens_;
    ++generation_;
  }
  return generation_;
}

Subscription SimDisplayServices::subscribeScreenChanges(Handler handler) const {
  return screenChanges_.subscribe(std::move(handler));
}

void SimDisplayServices::notifyScreensChanged() {
  if (!queue_) {
    // Without a queue, handlers run inside this call, before it returns.
    screenChanges_.emit();
    return;
  }
  // A copy of the signal shares its subscriber list, so handlers unsubscribed before the queue
  // runs the task are skipped, and the task stays safe if the services are gone by then.
  queue_->post([signal = screenChanges_] { signal.emit(); });
}

const SimDisplayServices::SimScreen* SimDisplayServices::find(std::uint32_t displayID) const {
  // A screen whose displayID is none never equals a number, so it is never found. With duplicate
  // IDs, the first in list order wins.
  for (const auto& s : screens_) {
    if (s.displayID == displayID) return &s;
  }
  return nullptr;
}

std::uint32_t SimDisplayServices::vendorNumber(std::uint32_t displayID) const {
  const SimScreen* s = find(displayID);
  // Unknown IDs answer zero, false or none here and in the lookups below.
  return s ? s->vendorNumber : 0;
}

std::uint32_t SimDisplayServices::modelNumber(std::uint32_t displayID) const {
  const SimScreen* s = find(displayID);
  return s ? s->modelNumber : 0;
}

bool SimDisplayServices::isBuiltin(std::uint32_t displayID) const {
  const SimScreen* s = find(displayID);
  return s && s->builtin;
}

double SimDisplayServices::rotation(std::uint32_t displayID) const {
  const SimScreen* s = find(displayID);
  return s ? s->rotation : 0;
}

std::optional<std::string> SimDisplayServices::uuidString(std::uint32_t displayID) const {
  const SimScreen* s = find(displayID);
  return s ? s->uuid : std::nullopt;
}

double SimDisplayServices::backingScaleFactor(std::uint32_t displayID) const {
  const SimScreen* s = find(displayID);
  return s ? s->backingScaleFactor : 0;
}

}  // namespace orvelo
