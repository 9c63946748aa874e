#pragma once
// The two ways a pinch reaches the frontmost application (its zoom keyboard shortcuts, or
// scroll-wheel events), the setting that chooses between them, and the accumulators that turn
// continuous magnification into whole steps.
//
// The event injector owns one backend at a time and drives it with the begin, change and end of
// every magnify gesture; cancel() may come at any time. Points are event coordinates; a
// magnification is the relative scale change since the previous call (0 none, positive apart).
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/Geometry.h"

namespace orvelo {

enum class MagnifyBackendMode {
  automatic,  // the gesture router picks per application
  keyboard,   // keyboard shortcuts
  native,     // scroll-wheel events
};

// The stored texts, exact and case-sensitive; any other text is no mode.
std::string_view toString(MagnifyBackendMode mode);
std::optional<MagnifyBackendMode> magnifyBackendModeFromString(std::string_view text);

class MagnifyBackend {
 public:
  virtual ~MagnifyBackend() = default;
  virtual void magnifyBegan(Point at) = 0;
  virtual void magnifyChanged(Point at, double magnification) = 0;
  virtual void magnifyEnded(Point at) = 0;
};

class MagnifySubmissionReporting : public MagnifyBackend {
 public:
  // Whether the most recent magnifyChanged posted anything.
  virtual bool didSubmitChange() const = 0;
  virtual void cancel() = 0;
};

// Whole zoom steps out of summed magnification. Motion against the accumulated direction never
// emits steps in the old direction: it first has to bring the sum back within one step.
struct MagnifyAccumulator {
  static constexpr std::int64_t kMaxSteps = 32;

  // The part of the summed magnification not yet turned into whole steps.
  double remaining = 0;

  // Steps for `delta`, clamped to ±32; none (and the remainder reset) when the sum or `step` is
  // not usable. While `canSubmit` is false whole steps are dropped. `receiverReady` is asked only
  // when steps in the direction of `delta` would be emitted; not ready keeps them in the sum.
  std::optional<std::int64_t> consume(double delta, double step, bool canSubmit,
                                      const std::function<bool()>& receiverReady = {});
};

// Zoom levels of a browser map that zooms one level per power of two of scale.
struct LeafletMagnification {
  static constexpr std::int64_t kMaxLevels = 3;

  // Levels accumulated but not yet sent.
  double pendingLevels = 0;

  // Whole levels to send now (±3 at most), 0 while the receiver is not ready or the levels point
  // against the motion.
  std::int64_t consume(double magnification, const std::function<bool()>& receiverReady = {});

  // The wheel delta in pixels that zooms the map by `levels` (1...3 either way) on a screen of
  // backing `scale`; none for anything else or a result outside 1...INT32_MAX.
  static std::optional<std::int32_t> wheelPixels(std::int64_t levels, double scale);
};

}  // namespace orvelo
