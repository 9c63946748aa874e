/*
 * Counts each published frame under its origin with saturating counters, and remembers the origin
 * of the last frame and of the last frame that carried contacts. summary() renders all of this as
 * one diagnostic line.
 */
#include "observation/ObservedFrameOrigins.h"

#include "foundation/Saturating.h"

namespace orvelo {

// Every origin except sourceTransition selects a counter. Transitions are counted separately and
// return early, so they update the last-frame origin but never the last active-contact origin.
void ObservedFrameOrigins::note(Origin origin, bool hasContacts) {
  std::uint64_t* counter = nullptr;
  switch (origin) {
    case Origin::elementInterpreter:
      counter = &elementFrames;
      break;
    case Origin::descriptorReport:
      counter = &descriptorFrames;
      break;
    case Origin::hybridReport:
      counter = &hybridFrames;
      break;
    case Origin::wchDigitizerReport:
      counter = &wchDigitizerFrames;
      break;
    case Origin::wchMouseReport:
      counter = &wchMouseFrames;
      break;
    case Origin::sourceTransition:
      // A transition frame only lifts the previous source's contacts; it never counts as the
      // source of an active contact.
      saturatingIncrement(transitionFrames);
      lastFrameOrigin = origin;
      return;
  }
  saturatingIncrement(*counter);
  lastFrameOrigin = origin;
  // A frame without contacts still counts and becomes the last frame, but it leaves the earlier
  // active-contact origin in place.
  if (hasContacts) lastActiveContactOrigin = origin;
}

std::string ObservedFrameOrigins::summary() const {
  std::string out = "Observed frame origins before gesture output: elements=";
  out += std::to_string(elementFrames);
  out += ", descriptor=" + std::to_string(descriptorFrames);
  out += ", hybrid=" + std::to_string(hybridFrames);
  out += ", WCH digitizer=" + std::to_string(wchDigitizerFrames);
  out += ", WCH mouse=" + std::to_string(wchMouseFrames);
  out += ", transitions=" + std::to_string(transitionFrames);
  out += "; last frame=";
  // "unknown" appears before any frame is noted; "unobserved" appears when no noted frame carried
  // contacts.
  out += lastFrameOrigin ? toString(*lastFrameOrigin) : "unknown";
  out += ", last active contact=";
  out += lastActiveContactOrigin ? toString(*lastActiveContactOrigin) : "unobserved";
  return out;
}

}  // namespace orvelo
