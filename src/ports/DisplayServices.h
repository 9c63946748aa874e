#pragma once
// The window system's screens and what the display services report about each, as the
// topology provider reads them. Screens come in the window system's order, the primary display
// first; frames are in desktop coordinates (origin bottom-left of the primary display, y up),
// in points. Per-display facts are asked by the screen's numeric display ID and answer the
// "unknown" value (0, false, no UUID) for an ID that is not connected.
//
// Changes of the screen configuration (a display added, removed, moved, resized or turned) are
// announced on the main thread, from the main queue, never inside the subscribe call; a burst of
// changes may be announced once. Once a Subscription is reset (or destroyed) on the main thread
// its handler is not called again.
//
// Main thread only, like every caller of it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Published.h"

namespace orvelo {

class DisplayServices {
 public:
  struct Screen {
    // Desktop frame, points.
    Rect frame{};
    // The window system's name for the screen.
    std::string localizedName{};
    // The numeric display ID; none when the screen reports none (nothing else can be asked).
    std::optional<std::uint32_t> displayID{};
    friend bool operator==(const Screen&, const Screen&) = default;
  };

  using Handler = std::function<void()>;

  virtual ~DisplayServices() = default;

  virtual std::vector<Screen> screens() const = 0;

  // Moves on whenever anything these services answer may have changed (the screens or any
  // display's facts), announced or not. A reader that keeps what it read may skip reading again
  // while it stays the same; none when the services cannot tell, and then every read asks again.
  virtual std::optional<std::uint64_t> factsGeneration() const { return std::nullopt; }

  // The screen configuration changed (the handler reads screens() itself). Subscribing does not
  // change what is observed, so it is allowed on the shared read-only handle.
  virtual Subscription subscribeScreenChanges(Handler handler) const = 0;

  // EDID manufacturer ID (three 5-bit letters) and product code; 0 when unknown.
  virtual std::uint32_t vendorNumber(std::uint32_t displayID) const = 0;
  virtual std::uint32_t modelNumber(std::uint32_t displayID) const = 0;
  virtual bool isBuiltin(std::uint32_t displayID) const = 0;
  // Clockwise rotation in degrees as the display services report it (not yet normalised; may
  // be any value, including non-finite ones).
  virtual double rotation(std::uint32_t displayID) const = 0;
  // The display's UUID text as the display services spell it; none when it has none.
  virtual std::optional<std::string> uuidString(std::uint32_t displayID) const = 0;
  // Device pixels per point of the screen showing the display (2 on a high-density screen); 0
  // when unknown.
  virtual double backingScaleFactor(std::uint32_t displayID) const = 0;
};

}  // namespace orvelo
