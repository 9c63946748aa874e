/*
 * Matches a single stroke against named templates. The constructor and recognize both pass their
 * points through normalize, which runs resample, rotateBy, scaleTo and translateTo in that order,
 * so templates and candidates end up in the same frame. recognize then scores each stored template
 * with distanceAtBestAngle, a golden-section search over pathDistance of rotated candidates. The
 * only state is each recognizer's normalised template list, plus the cached built-in list.
 */
#include "gestures/StrokeRecognizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvelo {

namespace {

// Mean of the points; an empty list returns a value-initialised Point instead of dividing by zero.
Point centroidOf(const std::vector<Point>& points) {
  if (points.empty()) return {};
  Point sum;
  for (const auto& point : points) sum += point;
  const auto count = static_cast<double>(points.size());
  return {sum.x / count, sum.y / count};
}

// Raw templates built from runs of evenly spaced points. For example, L goes down x = 0 from y 0
// to 155 in steps of 5, then right along y = 155. Where runs meet, as at (0, 155) in L, the corner
// is pushed twice; resample skips the zero-length step.
std::vector<StrokeTemplate> makeBuiltInTemplates() {
  std::vector<StrokeTemplate> out;
  {
    StrokeTemplate l{"L", {}};
    for (int i = 0; i <= 31; ++i) l.points.push_back({0, 5.0 * i});
    for (int j = 0; j <= 31; ++j) l.points.push_back({5.0 * j, 155});
    out.push_back(std::move(l));
  }
  {
    StrokeTemplate o{"O", {}};
    for (int i = 0; i <= 63; ++i) {
      // 64 angles a sixty-fourth of a turn apart; theta stops short of 2π, so the start point is
      // not repeated.
      const double theta = 2 * std::numbers::pi * i / 64;
      o.points.push_back({80 * std::cos(theta), 80 * std::sin(theta)});
    }
    out.push_back(std::move(o));
  }
  {
    StrokeTemplate z{"Z", {}};
    for (int i = 0; i <= 20; ++i) z.points.push_back({7.0 * i, 0});
    for (int k = 0; k <= 21; ++k) z.points.push_back({140 - 7.0 * k, 7.0 * k});
    for (int m = 0; m <= 20; ++m) z.points.push_back({7.0 * m, 147});
    out.push_back(std::move(z));
  }
  {
    StrokeTemplate v{"V", {}};
    for (int j = 0; j <= 31; ++j) v.points.push_back({3.0 * j, 5.0 * j});
    for (int l = 0; l <= 31; ++l) v.points.push_back({96 + 3.0 * l, 155 - 5.0 * l});
    out.push_back(std::move(v));
  }
  {
    StrokeTemplate x{"X", {}};
    for (int i = 0; i <= 21; ++i) x.points.push_back({7.0 * i, 7.0 * i});
    for (int k = 0; k <= 20; ++k) x.points.push_back({147 - 7.0 * k, 7.0 * k});
    for (int m = 0; m <= 20; ++m) x.points.push_back({7.0 * m, 147 - 7.0 * m});
    out.push_back(std::move(x));
  }
  return out;
}

}  // namespace

StrokeRecognizer::StrokeRecognizer(const std::vector<StrokeTemplate>& templates) {
  templates_.reserve(templates.size());
  // Templates are normalised once here, so recognize only has to normalise the candidate.
  for (const auto& raw : templates) templates_.push_back({raw.name, normalize(raw.points)});
}

const std::vector<StrokeTemplate>& StrokeRecognizer::builtInTemplates() {
  // C++ runs this initialisation once, on the first call, even with concurrent callers.
  static const std::vector<StrokeTemplate> templates = makeBuiltInTemplates();
  return templates;
}

std::vector<Point> StrokeRecognizer::normalize(const std::vector<Point>& points) {
  // Every later step works on kResampledPoints points, which pathDistance needs; an input of fewer
  // than two points keeps its own size.
  auto resampled = resample(points, kResampledPoints);
  if (resampled.empty()) return resampled;
  const Point c = centroidOf(resampled);
  // Direction from the first point to the centroid. For example, a centroid straight below the
  // start (dx = 0, dy > 0) gives π/2, and the shape is turned by −π/2.
  const double indicative = std::atan2(c.y - resampled.front().y, c.x - resampled.front().x);
  auto rotated = rotateBy(resampled, -indicative);
  // Scaling comes after the rotation, so the box measured is that of the rotated shape.
  auto scaled = scaleTo(rotated, kSquareSize);
  // scaleTo does not subtract the box origin; centring here puts the result around the origin
  // anyway.
  return translateTo(scaled, Point{0, 0});
}

std::optional<StrokeRecognizer::Match> StrokeRecognizer::recognize(const std::vector<Point>& path) const {
  if (path.size() < 4) return std::nullopt;
  const auto candidate = normalize(path);
  const StrokeTemplate* best = nullptr;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const auto& entry : templates_) {
    const double d = distanceAtBestAngle(candidate, entry.points);
    if (d < bestDistance) {
      bestDistance = d;
      best = &entry;
    }
  }
  // best stays null when there are no templates or when no distance compares below +∞, for
  // instance when every template's normalised length differs from the candidate's.
  if (best == nullptr) return std::nullopt;
  // For example, a mean distance of 17.68 gives 1 − 17.68 / 176.78 ≈ 0.9.
  return Match{best->name, 1 - bestDistance / kHalfDiagonal};
}

double StrokeRecognizer::pathLength(const std::vector<Point>& points) {
  double total = 0;
  for (std::size_t i = 1; i < points.size(); ++i) total += distance(points[i - 1], points[i]);
  return total;
}

Rect StrokeRecognizer::boundingBox(const std::vector<Point>& points) {
  if (points.empty()) return Rect{};
  // Seeding with the first point rather than zero keeps bounds correct for all-negative or
  // all-positive coordinates.
  double minX = points.front().x, maxX = minX, minY = points.front().y, maxY = minY;
  for (const auto& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return Rect{minX, minY, maxX - minX, maxY - minY};
}

std::vector<Point> StrokeRecognizer::resample(std::vector<Point> points, int n) {
  // Taken by value because the walk inserts into its own copy.
  if (points.size() < 2 || n < 1) return points;
  // There are n − 1 gaps because the first point is emitted as is; a 315-point path at n = 64
  // gives steps of 5.
  const double interval = pathLength(points) / (n - 1);
  std::vector<Point> out;
  out.reserve(static_cast<std::size_t>(n));
  out.push_back(points.front());
  double accumulated = 0;
  // The emitted point becomes the start of the next segment, so the source list grows as it is
  // walked; each insertion shortens the remaining segment, so the walk ends.
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double d = distance(points[i - 1], points[i]);
    // Requiring d > 0 skips repeated points, which would divide by zero when computing t.
    if (d > 0 && accumulated + d >= interval) {
      // The fraction of this segment that completes the interval: with accumulated 3, interval 5
      // and d 4, t = 0.5.
      const double t = (interval - accumulated) / d;
      const Point q{points[i - 1].x + t * (points[i].x - points[i - 1].x),
                    points[i - 1].y + t * (points[i].y - points[i - 1].y)};
      out.push_back(q);
      points.insert(points.begin() + static_cast<std::ptrdiff_t>(i), q);
      accumulated = 0;
      // Stopping at n keeps rounding from emitting extra points.
      if (out.size() >= static_cast<std::size_t>(n)) break;
    } else {
      accumulated += d;
    }
  }
  while (out.size() < static_cast<std::size_t>(n)) out.push_back(points.back());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

int StrokeRecognizer::directionChanges(const std::vector<Point>& points, double threshold) {
  if (points.size() < 3) return 0;
  int count = 0;
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    const double in = std::atan2(points[i].y - points[i - 1].y, points[i].x - points[i - 1].x);
    const double out = std::atan2(points[i + 1].y - points[i].y, points[i + 1].x - points[i].x);
    double turn = std::fabs(out - in);
    // Folds the difference into 0…π: incoming 170° and outgoing −170° differ by 340°, counted as
    // 20°.
    if (turn > std::numbers::pi) turn = 2 * std::numbers::pi - turn;
    if (turn > threshold) ++count;
  }
  return count;
}

std::vector<Point> StrokeRecognizer::rotateBy(const std::vector<Point>& points, double angle) {
  const Point c = centroidOf(points);
  const double cosA = std::cos(angle), sinA = std::sin(angle);
  std::vector<Point> out;
  out.reserve(points.size());
  for (const auto& p : points) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    // Standard rotation about the centroid, which stays fixed; in y-down coordinates a positive
    // angle looks clockwise.
    out.push_back({c.x + dx * cosA - dy * sinA, c.y + dx * sinA + dy * cosA});
  }
  return out;
}

std::vector<Point> StrokeRecognizer::scaleTo(const std::vector<Point>& points, double size) {
  const Rect box = boundingBox(points);
  // A perfectly flat or upright stroke has a zero side and is returned unscaled rather than
  // divided by zero.
  if (!(box.width() > 0 && box.height() > 0)) return points;
  std::vector<Point> out;
  out.reserve(points.size());
  // Non-uniform: a 100 × 50 box with size 250 multiplies x by 2.5 and y by 5.
  for (const auto& p : points) out.push_back({p.x * size / box.width(), p.y * size / box.height()});
  return out;
}

std::vector<Point> StrokeRecognizer::translateTo(const std::vector<Point>& points, Point to) {
  const Point c = centroidOf(points);
  std::vector<Point> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x + to.x - c.x, p.y + to.y - c.y});
  return out;
}

double StrokeRecognizer::pathDistance(const std::vector<Point>& a, const std::vector<Point>& b) {
  if (a.size() != b.size()) return std::numeric_limits<double>::infinity();
  if (a.empty()) return 0;
  double total = 0;
  for (std::size_t i = 0; i < a.size(); ++i) total += distance(a[i], b[i]);
  return total / static_cast<double>(a.size());
}

double StrokeRecognizer::distanceAtBestAngle(const std::vector<Point>& candidate,
                                             const std::vector<Point>& templatePoints) {
  // Each probe rotates the whole candidate before measuring.
  const auto at = [&](double angle) { return pathDistance(rotateBy(candidate, angle), templatePoints); };
  double a = -kAngleRange, b = kAngleRange;
  // x1 and x2 sit 38.2% and 61.8% of the way from a to b; over ±0.785 rad they are about ∓0.185.
  double x1 = kPhi * a + (1 - kPhi) * b;
  double x2 = (1 - kPhi) * a + kPhi * b;
  double f1 = at(x1), f2 = at(x2);
  // From 1.571 rad the interval shrinks by 0.618 per step, so it passes 2° after 8 steps, for 10
  // evaluations in all.
  while (std::fabs(b - a) > kAnglePrecision) {
    // The minimum is taken to lie in [a, x2]; the old x1 falls exactly at the new 61.8% point, so
    // only one new evaluation is needed per step.
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = kPhi * a + (1 - kPhi) * b;
      f1 = at(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = (1 - kPhi) * a + kPhi * b;
      f2 = at(x2);
    }
  }
  // Only interior probes are ever evaluated, never the ±45° endpoints.
  return std::min(f1, f2);
}

}  // namespace orvelo
