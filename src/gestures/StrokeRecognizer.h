#pragma once
// A template matcher for single-stroke shapes. Both the templates and a candidate path are
// normalised the same way: resampled to 64 points, turned so the line from the first point to the
// centroid lies along +x, stretched (non-uniformly) to a 250-point square and moved so the
// centroid is at the origin. A candidate is then compared with each template at the best turn
// within ±45°, found by golden-section search. Scores are 1 − mean point distance / 176.78 (half
// the square's diagonal), so 1 is a perfect match and a score can be negative.
//
// Values only; the built-in template list is built once, thread-safely, and never changes.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Geometry.h"

namespace orvelo {

struct StrokeTemplate {
  std::string name;           // published on a match
  std::vector<Point> points;  // screen-like coordinates (y grows downward)
};

class StrokeRecognizer {
 public:
  static constexpr int kResampledPoints = 64;
  static constexpr double kSquareSize = 250;
  static constexpr double kAngleRange = 0.7853981633974483;        // ±45°, radians
  static constexpr double kAnglePrecision = 0.03490658503988659;   // 2°, radians
  static constexpr double kPhi = 0.6180339887498949;               // golden ratio
  static constexpr double kHalfDiagonal = 176.7766952966369;        // half the square's diagonal

  struct Match {
    std::string name;
    double score = 0;
  };

  // Normalises each template; keeps them in the given order with their names.
  explicit StrokeRecognizer(const std::vector<StrokeTemplate>& templates);

  // "L", "O", "Z", "V", "X", in that order, raw (not normalised); built on first use.
  static const std::vector<StrokeTemplate>& builtInTemplates();

  // The closest template and its score; none for fewer than 4 points or when no template is at a
  // finite distance. On equal distances the earlier template wins.
  std::optional<Match> recognize(const std::vector<Point>& path) const;

  const std::vector<StrokeTemplate>& templates() const { return templates_; }

  // Helpers on point lists.
  static double pathLength(const std::vector<Point>& points);
  // The smallest rectangle holding the points; the zero rectangle for none.
  static Rect boundingBox(const std::vector<Point>& points);
  // `n` points evenly spaced along the path; fewer than two points come back unchanged.
  static std::vector<Point> resample(std::vector<Point> points, int n);
  // Interior points whose turn (radians, folded into 0...π) is strictly greater than `threshold`.
  static int directionChanges(const std::vector<Point>& points, double threshold);
  // Turns every point about the centroid by `angle` radians.
  static std::vector<Point> rotateBy(const std::vector<Point>& points, double angle);
  // Stretches x and y separately so the bounding box becomes `size` square (the box origin is not
  // subtracted); a box with no width or no height leaves the points as they are.
  static std::vector<Point> scaleTo(const std::vector<Point>& points, double size);
  // Moves the points so their centroid lies at `to`.
  static std::vector<Point> translateTo(const std::vector<Point>& points, Point to);
  // Mean distance of points of the same index; +∞ when the lengths differ.
  static double pathDistance(const std::vector<Point>& a, const std::vector<Point>& b);
  // The smallest path distance over turns of `candidate` within ±45°.
  static double distanceAtBestAngle(const std::vector<Point>& candidate, const std::vector<Point>& templatePoints);

  static std::vector<Point> normalize(const std::vector<Point>& points);

 private:
  std::vector<StrokeTemplate> templates_;
};

}  // namespace orvelo
