/*
 * Maps raw touchscreen positions to screen points through four captured corners. `quad` takes the
 * raw pairs out of a corner set. `inverse` solves the bilinear corner map for (u, v) by Newton
 * iteration, and `place` scales those parameters onto a rectangle between its inset targets.
 * `apply`, `verifiesCenter` and `DeviceTouchCalibration::map` chain those steps, while `linear`
 * maps without calibration through a `LinearMap` built per rotation.
 */
#include "calibration/CalibrationMath.h"

#include <cmath>

#include "calibration/CalibrationQuality.h"

namespace orvelo {
namespace {

// A Jacobian determinant this small or smaller counts as singular.
constexpr double kNewtonSingular = 1e-8;
constexpr double kNewtonConverged = 1e-7;
constexpr int kNewtonMaxSteps = 6;
// Half a target span beyond either target; the rectangle clamp then applies as well.
constexpr double kParameterLow = -0.5;
constexpr double kParameterHigh = 1.5;
constexpr double kCenterTolerancePoints = 25;

// Limits `value` to lo...hi with NaN going to the upper limit. Written out so the NaN rule is a
// decision, not an accident of argument order.
double limitNaNHigh(double value, double lo, double hi) {
  // Every comparison with NaN is false, so without this test NaN would fall through to `return
  // value`.
  if (std::isnan(value)) return hi;
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

}  // namespace

// With a rectangle at x 0 and 1920 wide and a margin of 80, the targets sit at x 80 and 1840.
std::array<Point, 4> calibrationTargets(const Rect& cgEventScreen, double margin) {
  const double minX = cgEventScreen.minX(), maxX = cgEventScreen.maxX();
  const double minY = cgEventScreen.minY(), maxY = cgEventScreen.maxY();
  return {Point{minX + margin, minY + margin}, Point{maxX - margin, minY + margin}, Point{minX + margin, maxY - margin},
          Point{maxX - margin, maxY - margin}};
}

std::optional<CalibrationMath::Quad> CalibrationMath::quad(const CalibrationCorners& corners) {
  if (corners.size() != 4) return std::nullopt;
  for (const auto& corner : corners) {
    if (corner.size() < 2) return std::nullopt;
  }
  return Quad{{corners[0][0], corners[0][1]},
              {corners[1][0], corners[1][1]},
              {corners[2][0], corners[2][1]},
              {corners[3][0], corners[3][1]}};
}

std::optional<CalibrationMath::Quad> CalibrationMath::quad(std::span<const double> tl, std::span<const double> tr,
                                                          std::span<const double> bl, std::span<const double> br) {
  if (tl.size() < 2 || tr.size() < 2 || bl.size() < 2 || br.size() < 2) return std::nullopt;
  return Quad{{tl[0], tl[1]}, {tr[0], tr[1]}, {bl[0], bl[1]}, {br[0], br[1]}};
}

Point CalibrationMath::inverse(Point raw, const Quad& q) {
  const double x0 = q.tl.x, y0 = q.tl.y, x1 = q.tr.x, y1 = q.tr.y;
  const double x2 = q.bl.x, y2 = q.bl.y, x3 = q.br.x, y3 = q.br.y;
  // The twist term of the bilinear map; both are zero for a parallelogram, where the map is
  // affine.
  const double cx = x0 - x1 - x2 + x3;
  const double cy = y0 - y1 - y2 + y3;

  // A NaN difference fails the comparison and takes the 0.5 start as well.
  double u = std::fabs(x1 - x0) > 1 ? (raw.x - x0) / (x1 - x0) : 0.5;
  // Like u, this start uses one edge alone and ignores slant and twist; an edge spanning one raw
  // unit or less starts at the middle.
  double v = std::fabs(y2 - y0) > 1 ? (raw.y - y0) / (y2 - y0) : 0.5;

  for (int step = 1; step <= kNewtonMaxSteps; ++step) {
    // Residual: the current bilinear position minus the raw point.
    const double rx = x0 + u * (x1 - x0) + v * (x2 - x0) + u * v * cx - raw.x;
    const double ry = y0 + u * (y1 - y0) + v * (y2 - y0) + u * v * cy - raw.y;
    // a, b, c and d form the Jacobian: a = ∂x/∂u, b = ∂x/∂v, c = ∂y/∂u, d = ∂y/∂v.
    const double a = (x1 - x0) + v * cx;
    const double b = (x2 - x0) + u * cx;
    const double c = (y1 - y0) + v * cy;
    const double d = (y2 - y0) + u * cy;
    const double det = a * d - c * b;
    if (std::isnan(det) || std::fabs(det) <= kNewtonSingular) break;
    // Cramer's rule for J·(du, dv) = (rx, ry); subtracting the step moves the estimate towards
    // zero residual.
    const double du = (d * rx - b * ry) / det;
    const double dv = (a * ry - c * rx) / det;
    u -= du;
    v -= dv;
    // Tested after the step is applied, so the result includes it. For an axis-aligned rectangle
    // the linear start is exact and the first step is zero.
    if (std::fabs(du) < kNewtonConverged && std::fabs(dv) < kNewtonConverged) break;
  }
  return {u, v};
}

Point CalibrationMath::place(Point parameters, const Rect& screen) {
  const double u = limitNaNHigh(parameters.x, kParameterLow, kParameterHigh);
  const double v = limitNaNHigh(parameters.y, kParameterLow, kParameterHigh);
  // Screen at x 0 and 1920 wide: u 0 gives 80, u 1 gives 1840 and u 0.5 gives 80 + 0.5 × 1760 =
  // 960. u 1.5 gives 2720, which the clamp below brings to 1920.
  const double x = screen.minX() + cornerMargin + u * (screen.width() - 2 * cornerMargin);
  const double y = screen.minY() + cornerMargin + v * (screen.height() - 2 * cornerMargin);
  return {limitNaNHigh(x, screen.minX(), screen.maxX()), limitNaNHigh(y, screen.minY(), screen.maxY())};
}

std::optional<Point> CalibrationMath::apply(double rawX, double rawY, std::span<const double> tl,
                                            std::span<const double> tr, std::span<const double> bl,
                                            std::span<const double> br, const Rect& screenBounds) {
  // This is the only way to get nothing, because inverse and place always return a point.
  const auto q = quad(tl, tr, bl, br);
  if (!q) return std::nullopt;
  return place(inverse({rawX, rawY}, *q), screenBounds);
}

Point CalibrationMath::linear(double rawX, double rawY, const Rect& screen, std::int64_t clockwiseRotation) {
  return LinearMap(screen, clockwiseRotation)(rawX, rawY);
}

CalibrationMath::LinearMap::LinearMap(const Rect& screen, std::int64_t clockwiseRotation)
    : origin_(screen.origin), width_(screen.width()), height_(screen.height()), turn_(Turn::none) {
  // C++ `%` keeps the dividend's sign: −90 % 360 is −90, which is lifted to 270, and 450 becomes
  // 90.
  std::int64_t r = clockwiseRotation % 360;
  if (r < 0) r += 360;
  if (r == 90) turn_ = Turn::quarter;
  if (r == 180) turn_ = Turn::half;
  if (r == 270) turn_ = Turn::threeQuarters;
}

bool CalibrationMath::verifiesCenter(std::uint16_t rawX, std::uint16_t rawY, const CalibrationCorners& corners,
                                     const Rect& screen) {
  if (!CalibrationQuality::hasInvertibleCorners(corners)) return false;
  const double w = screen.size.width, h = screen.size.height;
  // At 160 points or less, placement would scale by a zero or negative span.
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > 2 * cornerMargin) || !(h > 2 * cornerMargin)) return false;
  const auto q = quad(corners);
  if (!q) return false;
  const Point mapped = place(inverse({double(rawX), double(rawY)}, *q), screen);
  return std::hypot(mapped.x - screen.midX(), mapped.y - screen.midY()) <= kCenterTolerancePoints;
}

}  // namespace orvelo
