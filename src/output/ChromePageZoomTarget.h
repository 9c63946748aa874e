#pragma once
// How a pinch in the browser reaches the page under the fingers, decided once when the pinch
// begins by probing the page through the accessibility port: the text document gets the
// browser's page-zoom shortcuts, a map canvas gets wheel events shaped for that map, a dialog,
// sheet or pop-up menu (or a map with touch zoom switched off) gets nothing, anything else plain
// wheel events. The outcome carries a status function the magnify backend asks before each
// submission, so delivery stops the moment the page under the fingers changes.
//
// resolve, acceptingInitialContacts and the status functions run on the main thread and block it
// for at most their budgets (0.09 s for resolve, 0.04 s plus 0.02 s reads for a status call);
// prepare and prepareHit hand their accessibility calls to a serial queue and return at once.
// Every accessibility failure ends in a defined outcome: `wheel` (or a plain element receiver)
// while resolving, `changed` in a status function. Nothing leaves this type as an error.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "foundation/Clock.h"
#include "foundation/Geometry.h"
#include "foundation/SerialQueue.h"
#include "ports/Accessibility.h"

namespace orvelo {

struct ChromePageZoomTarget {
  // How wheel events for a page element are shaped.
  enum class WheelMode {
    ordinary,  // plain wheel events
    command,   // wheel events with Command added
    leaflet,   // one wheel event per batch of map zoom levels, sized in pixels
  };

  enum class ReceiverStatus {
    current,  // the receiver is still under the fingers: submit
    recheck,  // do not submit now; ask again on the next change
    changed,  // the receiver is gone: stop
  };

  using StatusFunction = std::function<ReceiverStatus()>;

  // The page's text document receives the page-zoom keyboard shortcuts.
  struct Document {
    StatusFunction status;
  };
  // A page element receives wheel events of `mode`; with `contactBounds`, every initial contact
  // must lie inside them (event coordinates).
  struct WheelOnElement {
    WheelMode mode = WheelMode::ordinary;
    std::optional<Rect> contactBounds;
    StatusFunction status;
  };
  // Plain wheel events, no receiver tracking.
  struct Wheel {};
  // The pinch is not delivered at all.
  struct Suppressed {};

  using Value = std::variant<Document, WheelOnElement, Wheel, Suppressed>;
  Value value = Wheel{};

  // What resolving needs besides the point: the accessibility port, the clock the budgets are
  // measured on, and the frontmost application (bundle identifier and process id) as the caller
  // sees it.
  struct Environment {
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<const Clock> clock;
    std::function<bool(std::int32_t pid)> isForegroundChrome;
  };

  // The bundle identifier of the browser this probe understands.
  static constexpr const char* kApplicationID = "com.google.Chrome";

  // Probes the page at `point` (event coordinates) of process `pid`.
  static ChromePageZoomTarget resolve(const Environment& environment, Point point, std::int32_t pid,
                                      std::span<const Point> contacts);

  // `suppressed` when this is a wheel-on-element target with contact bounds and any contact lies
  // outside them; otherwise this target unchanged.
  ChromePageZoomTarget acceptingInitialContacts(std::span<const Point> contacts) const;

  // An early role read ahead of the first pinch, on `queue`; the answer is discarded.
  static void prepare(const Environment& environment, SerialQueue& queue, std::int32_t pid);
  // An early hit test when two fingers come down, on `queue`; dropped while another one is in
  // flight (process-wide) and for non-finite coordinates. The answer is discarded.
  static void prepareHit(const Environment& environment, SerialQueue& queue, Point point, std::int32_t pid);

  bool isSuppressed() const { return std::holds_alternative<Suppressed>(value); }
};

}  // namespace orvelo
