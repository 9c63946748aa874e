/*
 * Routes mouse and digitizer frames through shared flags. Mouse frames pass only until the
 * digitizer has delivered contacts. A digitizer frame may first emit an empty frame to lift a held
 * mouse contact. Each source's lift wait ends at its own first empty frame, and beginInputEpoch
 * resets preference and mouse contact between epochs.
 */
#include "decoding/WCHInputSourcePolicy.h"

#include <utility>

namespace orvelo {

std::vector<TouchFrame> WCHInputSourcePolicy::mouse(TouchFrame contacts) {
  if (prefersDigitizer_) return {};
  if (waitingForMouseLift_) {
    // The empty frame that ends the wait is itself passed on, so downstream sees a clean all-up.
    if (!contacts.empty()) return {};
    waitingForMouseLift_ = false;
  }
  mouseContactDown_ = !contacts.empty();
  std::vector<TouchFrame> frames;
  frames.push_back(std::move(contacts));
  return frames;
}

std::vector<TouchFrame> WCHInputSourcePolicy::digitizer(TouchFrame contacts) {
  if (waitingForDigitizerLift_) {
    if (!contacts.empty()) return {};
    waitingForDigitizerLift_ = false;
  }
  bool sourceSwitch = false;
  if (!prefersDigitizer_ && mouseContactDown_) {
    // The mouse source still owns the contact until the digitizer reports one of its own.
    if (contacts.empty()) return {};
    sourceSwitch = true;
  }
  // An empty frame never sets the preference; only real digitizer contacts take over from the
  // mouse.
  if (!contacts.empty()) prefersDigitizer_ = true;

  std::vector<TouchFrame> frames;
  if (sourceSwitch) frames.emplace_back();  // lifts the mouse source's contact
  frames.push_back(std::move(contacts));
  return frames;
}

void WCHInputSourcePolicy::beginInputEpoch(bool requireNewLift) {
  prefersDigitizer_ = false;
  mouseContactDown_ = false;
  if (requireNewLift) {
    waitingForDigitizerLift_ = true;
    waitingForMouseLift_ = true;
  }
}

}  // namespace orvelo
