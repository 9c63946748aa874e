#pragma once
// The pure geometry of corner calibration. A touchscreen's raw space is the normalised 0...32767
// square of TouchPoint (y grows downwards, as on the glass); the user taps four targets inset
// from the display's edges, and the raw positions of those taps span a quadrilateral that the
// bilinear map from the unit square onto it describes. Every calibrated contact is placed by
// inverting that map. The same inverse serves the shared calibration, the per-touchscreen record
// and the centre check after a capture, so all three agree exactly.
//
// Corner order everywhere: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right (the order of
// capture and storage, not the order round the perimeter). A captured corner is
// [rawX, rawY, targetX, targetY]; a stored corner is [rawX, rawY].
//
// All output points and target rectangles are in event space (origin top-left of the primary
// display, y down), in points. Stateless; safe on any thread.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/Geometry.h"

namespace orvelo {

// A corner set as captured or stored: one inner list per corner, in corner order.
using CalibrationCorners = std::vector<std::vector<double>>;

// The four calibration targets of `cgEventScreen`, in corner order, each inset by `margin`
// from the rectangle's edges.
std::array<Point, 4> calibrationTargets(const Rect& cgEventScreen, double margin);

class CalibrationMath {
 public:
  CalibrationMath() = delete;

  // Inset of the four targets from the display edges, in points. The placement below uses the
  // same inset (and its double across the display), so tapped corners land on their targets.
  static constexpr double cornerMargin = 80;

  // Largest raw coordinate: raw positions are normalised to 0...rawMax.
  static constexpr double rawMax = 32767;

  // Raw positions of the four corners, in corner order.
  struct Quad {
    Point tl, tr, bl, br;
  };

  // The first two values of each corner, or nothing when there are not exactly four corners or
  // one of them has fewer than two values. Malformed sets are refused here, never mapped.
  static std::optional<Quad> quad(const CalibrationCorners& corners);
  // The first two values of each of four separately stored corners, or nothing when one of them
  // has fewer than two values.
  static std::optional<Quad> quad(std::span<const double> tl, std::span<const double> tr, std::span<const double> bl,
                                  std::span<const double> br);

  // Bilinear parameters (u, v) of a raw point: (0, 0) at TL, (1, 0) at TR, (0, 1) at BL,
  // (1, 1) at BR. Newton iteration from a linear start, at most six steps; a singular Jacobian
  // stops early with the current estimate. Never fails; may return NaN for NaN input.
  static Point inverse(Point raw, const Quad& corners);

  // Places parameters on `screen`: 0 lands on the target 80 points inside the left/top edge, 1
  // on the one 80 points inside the right/bottom edge; parameters are limited to -0.5...1.5 and
  // the result to the rectangle. A NaN parameter or coordinate goes to the upper limit.
  static Point place(Point parameters, const Rect& screen);

  // Shared calibration: inverse of the raw point against the first two values of each corner,
  // then placement. Nothing when a corner has fewer than two values.
  static std::optional<Point> apply(double rawX, double rawY, std::span<const double> tl, std::span<const double> tr,
                                    std::span<const double> bl, std::span<const double> br, const Rect& screenBounds);

  // Uncalibrated mapping: raw fractions of 32767 (limited to 0...1, NaN as 1) turned by the
  // clockwise rotation (normalised into 0...359; anything other than 90/180/270 acts as 0) and
  // scaled onto the standardised size of `screen` from its stored origin.
  static Point linear(double rawX, double rawY, const Rect& screen, std::int64_t clockwiseRotation);

  // linear() with its screen and rotation worked out once, for the contacts of one frame: the
  // same arithmetic in the same order, so both place every contact identically.
  class LinearMap {
   public:
    LinearMap(const Rect& screen, std::int64_t clockwiseRotation);
    // Inline: it runs for every contact of every frame.
    Point operator()(double rawX, double rawY) const {
      const double nx = fraction(rawX);
      const double ny = fraction(rawY);
      double fx = nx, fy = ny;
      switch (turn_) {
        case Turn::none:
          break;
        case Turn::quarter:
          fx = 1 - ny;
          fy = nx;
          break;
        case Turn::half:
          fx = 1 - nx;
          fy = 1 - ny;
          break;
        case Turn::threeQuarters:
          fx = ny;
          fy = 1 - nx;
          break;
      }
      return {origin_.x + fx * width_, origin_.y + fy * height_};
    }

   private:
    enum class Turn { none, quarter, half, threeQuarters };
    // The raw value as a fraction of rawMax, limited to 0...1 with NaN as 1.
    static double fraction(double raw) {
      const double value = raw / rawMax;
      if (std::isnan(value)) return 1;
      if (value < 0) return 0;
      if (value > 1) return 1;
      return value;
    }
    Point origin_;
    double width_;
    double height_;
    Turn turn_;
  };

  // Whether a tap on the centre target, mapped through the captured corners, lands within 25
  // points of the rectangle's midpoint. False for corners that are not invertible and for a
  // rectangle whose stored width or height is not finite or not above 160 points.
  static bool verifiesCenter(std::uint16_t rawX, std::uint16_t rawY, const CalibrationCorners& corners,
                             const Rect& screen);
};

}  // namespace orvelo
