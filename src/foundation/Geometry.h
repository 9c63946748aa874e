#pragma once
// Points, sizes and rectangles in points (double precision), with the semantics the display and
// pointer code relies on: a rectangle's width and height read as non-negative magnitudes and its
// min/max edges are taken from the standardised rectangle, so a rectangle given with a negative
// size describes the same area as its standardised form. Nothing here chooses a y direction:
// which way y grows is the business of the coordinate space a value belongs to (see
// DisplayTopology for the desktop and event spaces).
//
// Equality is exact, field by field, on the stored values; a NaN field makes a value unequal to
// everything, itself included.

#include <cmath>
#include <limits>

namespace orvelo {

struct Point {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const Point&, const Point&) = default;

  // Vector arithmetic, for displacements between points.
  constexpr Point operator+(Point other) const { return {x + other.x, y + other.y}; }
  constexpr Point operator-(Point other) const { return {x - other.x, y - other.y}; }
  constexpr Point operator*(double factor) const { return {x * factor, y * factor}; }
  constexpr Point& operator+=(Point other) {
    x += other.x;
    y += other.y;
    return *this;
  }
  // Length of the vector from the origin to this point.
  double length() const { return std::hypot(x, y); }
};

// Euclidean distance between two points.
inline double distance(Point a, Point b) { return (b - a).length(); }

struct Size {
  double width = 0;
  double height = 0;
  friend constexpr bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point origin, Size size) : origin(origin), size(size) {}
  constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}

  // Magnitudes of the stored size (NaN stays NaN).
  double width() const { return std::fabs(size.width); }
  double height() const { return std::fabs(size.height); }

  // Edges of the standardised rectangle. Written as explicit branches rather than min/max so a
  // NaN size yields a defined (NaN-carrying) result instead of one that depends on argument order.
  double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
  double maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
  double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
  double maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }

  // The minimum edges count as inside, the maximum edges do not, so adjoining rectangles never
  // both contain a point on their shared edge. A NaN anywhere is never inside.
  bool contains(Point point) const {
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
  }

  // The same area with a non-negative size.
  Rect standardized() const { return Rect(minX(), minY(), width(), height()); }

  // The null rectangle (no area, no position; what an intersection of disjoint rectangles gives):
  // any rectangle whose origin has an infinite coordinate counts as null.
  static constexpr Rect null() {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Rect(inf, inf, 0, 0);
  }
  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  // The rectangle that stands for the whole plane (no limit), with finite components.
  static constexpr Rect infinite() {
    constexpr double extent = std::numeric_limits<double>::max();
    return Rect(-extent / 2, -extent / 2, extent, extent);
  }
  bool isInfinite() const { return *this == infinite(); }

  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace orvelo
