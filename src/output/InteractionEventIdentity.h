#pragma once
// The process's own event marker. Every event that event output posts carries it in its
// user-data field, so the parts that watch the user's real mouse and keyboard can drop what we
// synthesized ourselves (isOwnEvent) before they look at it.
//
// The marker is drawn once per process, on first use from whichever thread, uniformly from
// 1...9223372036854775807 out of the secure random source; it never changes afterwards and is
// never logged or stored. Everything else here runs on the main thread with the event output.

#include <cstdint>
#include <functional>
#include <optional>

#include "ports/EventOutput.h"

namespace orvelo {

// Posts one event (the gesture-event poster of event output and its backends).
using EventPoster = std::function<void(SynthEvent)>;

class InteractionEventIdentity {
 public:
  InteractionEventIdentity() = delete;

  // Never 0, never negative, the same value for the whole life of the process.
  static std::int64_t marker();

  // A poster that stamps each event (below) and then hands it to `post`.
  static EventPoster poster(EventPoster post);

  // Puts the marker into the event's user-data field (an event that already carries it is left
  // as it is).
  static void stamp(SynthEvent& event);

  // Sets the source's user data to the marker, so every event created from it carries the marker
  // from the start. Every source event output creates is tagged right after its creation.
  static void tag(EventSource& source);

  // True when the event's user-data field holds the marker.
  static bool isOwnEvent(const SynthEvent& event);

  // The marker that 64 random bits give: their low 63 bits plus one, or nothing when those bits
  // are all set (the draw is then repeated, which keeps the result uniform over the range).
  static std::optional<std::int64_t> markerFromDraw(std::uint64_t bits);
};

}  // namespace orvelo
