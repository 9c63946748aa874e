#include "gestures/StrokeRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "gestures/GestureContext.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

const std::vector<Point>& rawTemplate(const std::string& name) {
  for (const auto& entry : StrokeRecognizer::builtInTemplates()) {
    if (entry.name == name) return entry.points;
  }
  throw std::runtime_error("no template " + name);
}

// The points scaled by `scale`, turned by `degrees` about the origin and moved to `offset`.
std::vector<Point> drawn(const std::vector<Point>& points, double scale, double degrees = 0, Point offset = {}) {
  const double a = degrees * std::numbers::pi / 180;
  std::vector<Point> out;
  for (const auto& p : points) {
    const double x = p.x * scale, y = p.y * scale;
    out.push_back({offset.x + x * std::cos(a) - y * std::sin(a), offset.y + x * std::sin(a) + y * std::cos(a)});
  }
  return out;
}

// Every other point: a hand-drawn path is sparser than the template.
std::vector<Point> sparse(const std::vector<Point>& points, std::size_t step) {
  std::vector<Point> out;
  for (std::size_t i = 0; i < points.size(); i += step) out.push_back(points[i]);
  if ((points.size() - 1) % step != 0) out.push_back(points.back());
  return out;
}

const StrokeRecognizer& builtIn() {
  static const StrokeRecognizer recognizer(StrokeRecognizer::builtInTemplates());
  return recognizer;
}

TEST(StrokeRecognizer, BuiltInTemplatesHaveTheirShapes) {
  const auto& templates = StrokeRecognizer::builtInTemplates();
  ASSERT_EQ(templates.size(), 5u);
  const char* names[] = {"L", "O", "Z", "V", "X"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(templates[i].name, names[i]);
    EXPECT_EQ(templates[i].points.size(), 64u) << names[i];
  }
  EXPECT_EQ(rawTemplate("L")[32], (Point{0, 155}));
  EXPECT_EQ(rawTemplate("Z")[21], (Point{140, 0}));
  EXPECT_EQ(rawTemplate("V").back(), (Point{189, 0}));
  EXPECT_EQ(rawTemplate("X")[43], (Point{0, 147}));
  EXPECT_NEAR(rawTemplate("O")[16].y, 80, 1e-9);
  // Normalised templates are 64 points centred on the origin.
  for (const auto& entry : builtIn().templates()) {
    ASSERT_EQ(entry.points.size(), 64u);
    Point sum;
    for (const auto& p : entry.points) sum += p;
    EXPECT_NEAR(sum.x / 64, 0, 1e-9) << entry.name;
    EXPECT_NEAR(sum.y / 64, 0, 1e-9) << entry.name;
  }
}

TEST(StrokeRecognizer, EachTemplateIsRecognisedAtAnySizePlaceAndDensity) {
  for (const char* name : {"L", "O", "Z", "V", "X"}) {
    for (double scale : {0.3, 1.0, 4.0}) {
      for (std::size_t step : {1u, 3u}) {
        const auto path = sparse(drawn(rawTemplate(name), scale, 0, {500, 300}), step);
        const auto match = builtIn().recognize(path);
        ASSERT_TRUE(match) << name << " scale " << scale;
        EXPECT_EQ(match->name, name) << "scale " << scale << " step " << step;
        EXPECT_GT(match->score, 0.9) << name << " scale " << scale << " step " << step;
      }
    }
  }
}

TEST(StrokeRecognizer, TurnedStrokesAreTurnedBackByTheirIndicativeAngle) {
  for (const char* name : {"L", "Z", "V", "X"}) {
    for (double degrees : {15.0, 40.0, 90.0, 180.0}) {
      const auto match = builtIn().recognize(drawn(rawTemplate(name), 1, degrees));
      ASSERT_TRUE(match);
      EXPECT_EQ(match->name, name) << degrees << "°";
      EXPECT_GT(match->score, 0.9) << name << " " << degrees << "°";
    }
  }
}

TEST(StrokeRecognizer, DirectionAndMirrorMatter) {
  // An L drawn backwards or mirrored is not an L (a Z or an X drawn backwards is the same shape
  // turned half round, and is still one).
  for (const char* name : {"L"}) {
    auto reversed = rawTemplate(name);
    std::reverse(reversed.begin(), reversed.end());
    auto mirrored = rawTemplate(name);
    for (auto& p : mirrored) p.x = -p.x;
    for (const auto& path : {reversed, mirrored}) {
      const auto match = builtIn().recognize(path);
      ASSERT_TRUE(match);
      EXPECT_TRUE(match->name != name || match->score < 0.82) << name << " " << match->name << " " << match->score;
    }
  }
}

TEST(StrokeRecognizer, TooFewPointsOrNoTemplatesGiveNothing) {
  EXPECT_FALSE(builtIn().recognize({{0, 0}, {10, 40}, {50, 0}}));
  EXPECT_FALSE(builtIn().recognize({}));
  EXPECT_TRUE(builtIn().recognize({{0, 0}, {10, 40}, {20, 0}, {30, 40}}));
  EXPECT_FALSE(StrokeRecognizer({}).recognize(rawTemplate("V")));
}

TEST(StrokeRecognizer, EqualDistancesKeepTheEarlierTemplate) {
  const auto points = rawTemplate("V");
  const StrokeRecognizer twins({{"first", points}, {"second", points}});
  const auto match = twins.recognize(drawn(points, 2));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->name, "first");
}

TEST(StrokeRecognizer, PointListHelpers) {
  EXPECT_EQ(StrokeRecognizer::pathLength({{0, 0}}), 0);
  EXPECT_EQ(StrokeRecognizer::pathLength({{0, 0}, {3, 4}, {3, 10}}), 11);
  const Rect box = StrokeRecognizer::boundingBox({{5, -2}, {1, 7}, {3, 3}});
  EXPECT_EQ(box.minX(), 1);
  EXPECT_EQ(box.minY(), -2);
  EXPECT_EQ(box.width(), 4);
  EXPECT_EQ(box.height(), 9);
  EXPECT_EQ(StrokeRecognizer::boundingBox({}).width(), 0);

  const auto even = StrokeRecognizer::resample({{0, 0}, {10, 0}, {10, 10}}, 5);
  ASSERT_EQ(even.size(), 5u);
  const Point expected[] = {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(even[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(even[i].y, expected[i].y, 1e-9) << i;
  }
  // A path that never moves gives its one point again, with no division by a zero length.
  const auto still = StrokeRecognizer::resample({{4, 4}, {4, 4}, {4, 4}}, 8);
  ASSERT_EQ(still.size(), 8u);
  for (const auto& p : still) EXPECT_EQ(p, (Point{4, 4}));
  EXPECT_EQ(StrokeRecognizer::resample({{1, 1}}, 8).size(), 1u);

  // A right angle turns by π/2; a shallow bend does not pass π/4.
  EXPECT_EQ(StrokeRecognizer::directionChanges({{0, 0}, {10, 0}, {10, 10}}, std::numbers::pi / 4), 1);
  EXPECT_EQ(StrokeRecognizer::directionChanges({{0, 0}, {10, 0}, {20, 5}}, std::numbers::pi / 4), 0);
  EXPECT_EQ(StrokeRecognizer::directionChanges({{0, 0}, {10, 0}}, 0), 0);
  // Across the ±π seam the turn folds to the short way round.
  EXPECT_EQ(StrokeRecognizer::directionChanges({{10, 1}, {0, 0}, {10, -1}}, std::numbers::pi / 4), 1);
  EXPECT_EQ(StrokeRecognizer::directionChanges({{0, 1}, {-10, 0}, {-20, 1}}, std::numbers::pi / 4), 0);

  // A line has no height and is left unscaled.
  const std::vector<Point> line{{0, 0}, {10, 0}};
  EXPECT_EQ(StrokeRecognizer::scaleTo(line, 250), line);
  const auto scaled = StrokeRecognizer::scaleTo({{10, 10}, {20, 15}}, 250);
  EXPECT_EQ(scaled[1], (Point{500, 750}));

  EXPECT_TRUE(std::isinf(StrokeRecognizer::pathDistance({{0, 0}}, {{0, 0}, {1, 1}})));
  EXPECT_EQ(StrokeRecognizer::pathDistance({{0, 0}, {0, 0}}, {{3, 4}, {0, 0}}), 2.5);
}

// The tracker's gates, on a 1000-point-wide screen with the default factors (path ≥ 60,
// box side ≥ 30, score ≥ 0.82).
class StrokeTrackerTest : public ::testing::Test {
 protected:
  double wall = 100;
  TouchSettings settings{KeyValueStore::inMemory()};
  GestureContext ctx{settings, [this] { return wall; }, 0.5};
  Rect screen{0, 0, 1000, 600};
  std::vector<std::string> published;
  GestureBus::Token token = ctx.bus->subscribe([this](const GestureEvent& event) {
    if (const auto* stroke = std::get_if<GestureEvent::StrokeRecognized>(&event.payload())) {
      published.push_back(stroke->name);
    } else {
      published.push_back("other");
    }
  });

  // Appends the points, the last one `duration` seconds after the first, then checks.
  std::vector<std::string> draw(const std::vector<Point>& points, double duration = 0.5) {
    ctx.strokeTracker.clear();
    published.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      ctx.strokeTracker.append(points[i]);
      if (i + 1 < points.size()) wall += duration / static_cast<double>(points.size() - 1);
    }
    ctx.strokeTracker.checkAndEmit(ctx, screen);
    return published;
  }
};

// A sharp V of ten points, 108 × 100 at size 1.
std::vector<Point> tenPointV(double size) {
  std::vector<Point> out;
  for (int i = 0; i <= 5; ++i) out.push_back({200 + 12 * size * i, 100 + 20 * size * i});
  for (int i = 1; i <= 4; ++i) out.push_back({200 + 60 * size + 12 * size * i, 100 + 100 * size - 20 * size * i});
  return out;
}

// An L whose corner falls on a point of the turn test's resampling (legs 160 and 150 long).
std::vector<Point> lShape(double size) {
  std::vector<Point> out;
  for (int i = 0; i <= 16; ++i) out.push_back({300, 200 + 10 * size * i});
  for (int j = 1; j <= 15; ++j) out.push_back({300 + 10 * size * j, 200 + 160 * size});
  return out;
}

TEST_F(StrokeTrackerTest, ShapesPassTheGatesAndAreNamed) {
  for (double scale : {0.5, 1.0, 2.5}) {
    for (const char* name : {"Z", "V", "X"}) {
      EXPECT_EQ(draw(sparse(drawn(rawTemplate(name), scale, 0, {300, 200}), 2)), std::vector<std::string>{name})
          << name << " scale " << scale;
    }
    EXPECT_EQ(draw(lShape(scale)), std::vector<std::string>{"L"}) << "scale " << scale;
  }
  // The path and its start time are left to the state that ends the touch.
  EXPECT_FALSE(ctx.strokeTracker.path.empty());
  EXPECT_TRUE(ctx.strokeTracker.startTime);
}

TEST_F(StrokeTrackerTest, GatesThatKeepOrdinaryTouchesFromBeingStrokes) {
  const std::vector<std::string> none;
  const std::vector<std::string> v{"V"};
  // Point count: ten points can match, nine cannot, whatever their shape.
  EXPECT_EQ(draw(tenPointV(1)), v);
  auto nine = tenPointV(1);
  nine.pop_back();
  EXPECT_EQ(draw(nine), none);
  // Duration on the tracker's clock: under 2 s counts, exactly 2 s does not.
  EXPECT_EQ(draw(tenPointV(1), 1.99), v);
  EXPECT_EQ(draw(tenPointV(1), 2.0), none);
  // Path length (≈ 210 × size) and box (108 × 100 × size) against the screen's width.
  EXPECT_EQ(draw(tenPointV(0.28)), none);  // path 58.8 under 60, box 30.2 wide is enough
  EXPECT_EQ(draw(tenPointV(0.29)), v);
  settings.strokeMinPathFactor.set(0.05);
  EXPECT_EQ(draw(tenPointV(0.27)), none);  // path 56.7 is enough now, box 29.2 × 27 is not
  settings.strokeMinBboxFactor.set(0.02);
  EXPECT_EQ(draw(tenPointV(0.27)), v);     // both read afresh at the check
  // A straight swipe of any length never matches.
  for (double length : {100.0, 900.0}) {
    std::vector<Point> line;
    for (int i = 0; i < 20; ++i) line.push_back({50 + length * i / 19, 300 + 0.2 * length * i / 19});
    EXPECT_EQ(draw(line), none) << length;
  }
  // Switched off.
  settings.enableStrokeRecognition.set(false);
  EXPECT_EQ(draw(tenPointV(1)), none);
}

TEST_F(StrokeTrackerTest, NoStartTimeNoStroke) {
  draw(tenPointV(1));
  published.clear();
  ctx.strokeTracker.startTime.reset();
  ctx.strokeTracker.checkAndEmit(ctx, screen);
  EXPECT_TRUE(published.empty());
}

TEST_F(StrokeTrackerTest, ConfidenceThresholdIsTheLeastScoreThatCounts) {
  // A lopsided V: still closest to "V", but not a perfect match.
  std::vector<Point> path{{0, 0}, {10, 30}, {20, 60}, {30, 90}, {40, 120}, {55, 100},
                          {70, 80}, {85, 60}, {100, 40}, {115, 20}, {130, 0}};
  for (auto& p : path) p = p + Point{300, 100};
  const auto match = ctx.strokeTracker.recognizer.recognize(path);
  ASSERT_TRUE(match);
  ASSERT_EQ(match->name, "V");
  ASSERT_LT(match->score, 1);
  settings.strokeConfidenceThreshold.set(match->score);
  EXPECT_EQ(draw(path), std::vector<std::string>{"V"});
  settings.strokeConfidenceThreshold.set(std::nextafter(match->score, 2.0));
  EXPECT_EQ(draw(path), std::vector<std::string>{});
}

TEST_F(StrokeTrackerTest, StartTimeIsStampedByTheFirstPointAfterAClear) {
  ctx.strokeTracker.append({1, 1});
  wall += 5;
  ctx.strokeTracker.append({2, 2});
  EXPECT_EQ(ctx.strokeTracker.startTime, 100);
  ctx.strokeTracker.clear();
  EXPECT_TRUE(ctx.strokeTracker.path.empty());
  EXPECT_FALSE(ctx.strokeTracker.startTime);
  ctx.strokeTracker.append({3, 3});
  EXPECT_EQ(ctx.strokeTracker.startTime, 105);
}

}  // namespace
}  // namespace orvelo
