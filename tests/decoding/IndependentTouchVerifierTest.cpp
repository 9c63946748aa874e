#include "decoding/IndependentTouchVerifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvelo {
namespace {

struct ScriptedContact {
  std::uint8_t id;
  std::uint16_t x;
  std::uint16_t y;
  bool tip = true;
};
using Script = std::vector<std::vector<ScriptedContact>>;

TouchFrame frame(const std::vector<ScriptedContact>& contacts) {
  TouchFrame out;
  for (const auto& c : contacts) out.emplace_back(c.tip, c.id, c.x, c.y);
  return out;
}

// Feeds every frame of the script in order; an empty inner list is an all-up frame.
void feed(IndependentTouchVerifier& verifier, const Script& script) {
  for (const auto& contacts : script) verifier.observe(frame(contacts));
}

bool verifies(const Script& script) {
  IndependentTouchVerifier verifier;
  feed(verifier, script);
  return verifier.verified();
}

// One finger jumps 300 units while the other stays, then the other does the same: the plainest
// proof of two independently moving contacts.
const Script kAlternatingSwipes{
    {},
    {{1, 5000, 5000}, {2, 10000, 5000}},
    {{1, 5000, 5300}, {2, 10000, 5000}},
    {{1, 5000, 5300}, {2, 10000, 5300}},
};

TEST(IndependentTouchVerifier, AlternatingSwipesThenLiftVerify) {
  Script together = kAlternatingSwipes;
  together.push_back({});
  EXPECT_TRUE(verifies(together));

  Script oneAfterTheOther = kAlternatingSwipes;
  oneAfterTheOther.push_back({{2, 10000, 5300}});
  oneAfterTheOther.push_back({});
  EXPECT_TRUE(verifies(oneAfterTheOther)) << "the fingers may lift one after the other";

  Script withoutLift = kAlternatingSwipes;
  EXPECT_FALSE(verifies(withoutLift)) << "the proof needs the final lift";
}

TEST(IndependentTouchVerifier, NeedsAnAllUpFrameFirst) {
  Script script(kAlternatingSwipes.begin() + 1, kAlternatingSwipes.end());
  script.push_back({});
  IndependentTouchVerifier verifier;
  feed(verifier, script);
  EXPECT_FALSE(verifier.verified()) << "the first all-up frame only arms the proof";
  EXPECT_TRUE(verifier.armed());
}

// A step of `mover` units by one finger while the partner steps `partner` units, then the other
// way round. Both move along +y, so the two never move in opposite directions.
TEST(IndependentTouchVerifier, StepThresholds) {
  struct Case {
    std::uint16_t mover;
    std::uint16_t partner;
    bool verified;
  };
  const std::vector<Case> cases{
      {299, 0, false}, {300, 0, true}, {301, 0, true}, {300, 100, true}, {300, 101, false},
  };
  for (const auto& c : cases) {
    const std::uint16_t a1 = 5000 + c.mover;
    const std::uint16_t b1 = 5000 + c.partner;
    const Script script{
        {},
        {{1, 5000, 5000}, {2, 10000, 5000}},
        {{1, 5000, a1}, {2, 10000, b1}},
        {{1, 5000, static_cast<std::uint16_t>(a1 + c.partner)}, {2, 10000, static_cast<std::uint16_t>(b1 + c.mover)}},
        {},
    };
    EXPECT_EQ(verifies(script), c.verified) << "mover " << c.mover << " partner " << c.partner;
  }
}

// Both fingers end displaced from where they began (first finger by (ax, ay), second by (bx, by))
// in one frame, and then hold for `holdFrames` frames before lifting. Every step is a jump of
// both fingers at once, so only the displacement rule can prove anything here.
TEST(IndependentTouchVerifier, DisplacementThresholds) {
  struct Case {
    const char* name;
    int ax, ay, bx, by;
    int holdFrames;
    bool verified;
  };
  const std::vector<Case> cases{
      {"pinch 299", -299, 0, 299, 0, 1, false},
      {"pinch 300", -300, 0, 300, 0, 1, true},
      {"pinch 301", -301, 0, 301, 0, 1, true},
      {"pinch 300 against 299", -300, 0, 299, 0, 1, false},
      {"pinch over only two frames", -300, 0, 300, 0, 0, false},
      {"rotation", -300, 300, 300, -300, 1, true},
      {"perpendicular moves", -300, 0, 0, 300, 1, false},
      {"two-finger scroll", -400, 0, -400, 0, 1, false},
  };
  for (const auto& c : cases) {
    const auto at = [](int base, int delta) { return static_cast<std::uint16_t>(base + delta); };
    Script script{{}, {{1, 5000, 5000}, {2, 10000, 5000}}};
    for (int i = 0; i <= c.holdFrames; ++i) {
      script.push_back({{1, at(5000, c.ax), at(5000, c.ay)}, {2, at(10000, c.bx), at(5000, c.by)}});
    }
    script.push_back({});
    EXPECT_EQ(verifies(script), c.verified) << c.name;
  }
}

// Contacts closer than 100 units are not a pair. At exactly 100 the pair survives, unless it
// began that close: then it restarts and loses the movement it had shown.
TEST(IndependentTouchVerifier, SeparationThresholds) {
  struct Case {
    const char* name;
    std::uint16_t separation;
    bool verified;
  };
  // The pair begins far apart; after the first finger's jump they are `separation` apart.
  const std::vector<Case> laterFrame{{"99 later", 99, false}, {"100 later", 100, true}, {"101 later", 101, true}};
  for (const auto& c : laterFrame) {
    const Script script{
        {},
        {{1, 1000, 1000}, {2, 1000, static_cast<std::uint16_t>(1300 + c.separation)}},
        {{1, 1000, 1300}, {2, 1000, static_cast<std::uint16_t>(1300 + c.separation)}},
        {{1, 1000, 1300}, {2, 1300, static_cast<std::uint16_t>(1300 + c.separation)}},
        {},
    };
    EXPECT_EQ(verifies(script), c.verified) << c.name;
  }
  // The pair begins `separation` apart; the first finger jumps away and back to exactly 100
  // units from its partner, then the partner jumps.
  const std::vector<Case> beginning{{"began 99", 99, false}, {"began 100", 100, false}, {"began 101", 101, true}};
  for (const auto& c : beginning) {
    const auto b = static_cast<std::uint16_t>(1000 + c.separation);
    const Script script{
        {},
        {{1, 1000, 1000}, {2, b, 1000}},
        {{1, 1000, 1300}, {2, b, 1000}},
        {{1, static_cast<std::uint16_t>(b - 100), 1000}, {2, b, 1000}},
        {{1, static_cast<std::uint16_t>(b - 100), 1000}, {2, static_cast<std::uint16_t>(b + 300), 1000}},
        {},
    };
    EXPECT_EQ(verifies(script), c.verified) << c.name;
  }
}

TEST(IndependentTouchVerifier, FingersThatStayCloseRestartEveryFrame) {
  const Script script{
      {},
      {{1, 5000, 5000}, {2, 5080, 5000}},
      {{1, 5000, 5300}, {2, 5080, 5300}},
      {{1, 5000, 5600}, {2, 5080, 5600}},
      {{1, 5000, 5900}, {2, 5080, 5900}},
      {},
  };
  EXPECT_FALSE(verifies(script));
}

// What happens after a qualified pair, before and instead of the final lift.
TEST(IndependentTouchVerifier, AfterQualifiedPair) {
  struct Case {
    const char* name;
    Script tail;
    bool verified;
  };
  const std::vector<Case> cases{
      {"lifted finger returns: the pair restarts", {{{2, 10000, 5300}}, {{1, 5000, 5300}, {2, 10000, 5300}}, {}}, false},
      {"partner shows alone instead of the remaining finger", {{{2, 10000, 5300}}, {{1, 5000, 5300}}, {}}, false},
      {"foreign finger joins the remaining one", {{{2, 10000, 5300}}, {{2, 10000, 5300}, {7, 2000, 2000}}, {}}, false},
      {"a foreign single finger", {{{7, 2000, 2000}}, {}}, false},
      {"a third finger", {{{1, 5000, 5300}, {2, 10000, 5300}, {3, 20000, 20000}}, {}}, false},
      {"a coordinate above 32767", {{{1, 5000, 40000}, {2, 10000, 5300}}, {}}, false},
      {"a duplicate contact id", {{{1, 5000, 5300}, {1, 10000, 5300}}, {}}, false},
      {"the remaining finger keeps reporting", {{{2, 10000, 5300}}, {{2, 10000, 5310}}, {}}, true},
      {"a hovering third point does not count", {{{1, 5000, 5300}, {2, 10000, 5300}, {3, 20000, 20000, false}}, {}},
       true},
  };
  for (const auto& c : cases) {
    Script script = kAlternatingSwipes;
    script.insert(script.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(verifies(script), c.verified) << c.name;
  }
}

TEST(IndependentTouchVerifier, FullResetNeedsANewAllUpFrame) {
  IndependentTouchVerifier verifier;
  feed(verifier, {{}, {{1, 5000, 5000}, {2, 10000, 5000}, {3, 20000, 5000}}});
  EXPECT_FALSE(verifier.armed()) << "a third finger disarms";
  feed(verifier, Script(kAlternatingSwipes.begin() + 1, kAlternatingSwipes.end()));
  feed(verifier, {{}});
  EXPECT_FALSE(verifier.verified()) << "the movement came before the proof was armed again";
  feed(verifier, kAlternatingSwipes);
  feed(verifier, {{}});
  EXPECT_TRUE(verifier.verified());
}

TEST(IndependentTouchVerifier, VerifiedIsFinal) {
  IndependentTouchVerifier verifier;
  Script script = kAlternatingSwipes;
  script.push_back({});
  script.push_back({{1, 1, 1}, {1, 2, 2}});
  script.push_back({{1, 1, 40000}, {2, 1, 1}, {3, 5, 5}});
  feed(verifier, script);
  EXPECT_TRUE(verifier.verified());
}

}  // namespace
}  // namespace orvelo
