/*
 * Checks the marker that identifies events this program posts. It covers how a random draw becomes
 * a marker and that the sink, a tagged event source and the wrapping poster all carry the same
 * value. Any other value, including one near the marker, is rejected.
 */
#include "output/InteractionEventIdentity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "output/CGEventMouseSink.h"
#include "platform/sim/SimEventOutput.h"

namespace orvelo {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(InteractionEventIdentity, DrawsTheMarkerUniformlyFromOneToTheLargestValue) {
  struct Case {
    std::uint64_t bits;
    std::optional<std::int64_t> marker;
  };
  // As the cases show, the sign bit is ignored and the low 63 bits plus one give the marker, so 0
  // maps to 1 and 0x7FFF'FFFF'FFFF'FFFE to the largest value. The one pattern that would overflow
  // returns nullopt so the caller draws again.
  const Case cases[] = {
      {0, 1},
      {1, 2},
      {0x7FFF'FFFF'FFFF'FFFEu, kMax},
      {0x8000'0000'0000'0000u, 1},  // the sign bit is not used
      {0xFFFF'FFFF'FFFF'FFFEu, kMax},
      {0x7FFF'FFFF'FFFF'FFFFu, std::nullopt},  // one value too many: drawn again
      {0xFFFF'FFFF'FFFF'FFFFu, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InteractionEventIdentity::markerFromDraw(c.bits), c.marker) << std::hex << c.bits;
  }
  const std::int64_t marker = InteractionEventIdentity::marker();
  EXPECT_GE(marker, 1);
  // The marker is drawn once and stays the same for later calls.
  EXPECT_EQ(InteractionEventIdentity::marker(), marker);
}

TEST(InteractionEventIdentity, EveryEventOutputPostsCarriesTheSameMarker) {
  auto output = std::make_shared<SimEventOutput>();
  CGEventMouseSink sink(output);

  // Events created from a tagged source carry the marker from the start; the poster stamps
  // whatever it is given.
  std::optional<EventSource> tagged = EventSource{EventSource::State::privateState};
  InteractionEventIdentity::tag(*tagged);
  const EventPoster poster =
      InteractionEventIdentity::poster([&](SynthEvent event) { output->post(event); });

  sink.postClick({1, 1}, 1);
  sink.beginSelectionDrag({2, 2});
  poster(*output->createKeyboardEvent(tagged, 24, true));
  poster(*output->createScrollWheelEvent(std::nullopt, ScrollUnit::pixel, 2, 1, 0));
  SynthEvent foreignMarked = *output->createEvent(std::nullopt, SynthEvent::Type::rotate);
  // A value already set elsewhere is overwritten by the poster.
  foreignMarked.userData = 42;
  poster(foreignMarked);

  // The click and the selection drag go through the sink and post five events between them; the
  // other three go through the poster.
  ASSERT_EQ(output->posted().size(), 8u);
  for (const auto& event : output->posted()) {
    EXPECT_EQ(event.userData, InteractionEventIdentity::marker()) << describe(event);
    EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(event));
  }

  // What the user's own devices (or another program) post is not ours.
  SynthEvent foreign = output->posted()[0];
  // Zero, the value just below the marker and its negation are all rejected; only an exact match
  // counts.
  for (std::int64_t userData : {std::int64_t{0}, InteractionEventIdentity::marker() - 1, -InteractionEventIdentity::marker()}) {
    foreign.userData = userData;
    EXPECT_FALSE(InteractionEventIdentity::isOwnEvent(foreign)) << userData;
  }
  // An event from an untagged default source carries no marker.
  EXPECT_FALSE(InteractionEventIdentity::isOwnEvent(*output->createMouseEvent(
      EventSource{}, SynthEvent::Type::mouseMoved, {0, 0}, MouseButton::left)));
}

}  // namespace
}  // namespace orvelo
