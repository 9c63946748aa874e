#include "output/InteractionEventIdentity.h"

#include <cstring>
#include <limits>
#include <random>
#include <utility>

#include "foundation/Crypto.h"

namespace orvelo {

namespace {

std::uint64_t randomBits() {
  if (auto bytes = secureRandomBytes(sizeof(std::uint64_t))) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes->data(), sizeof bits);
    return bits;
  }
  // The secure generator refused (unseeded). The marker only has to be unpredictable enough that
  // no other program's events carry it by chance, and the operating system's entropy device
  // serves for that; the marker itself must exist for event output to run at all.
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

std::int64_t drawMarker() {
  for (;;) {
    if (auto marker = InteractionEventIdentity::markerFromDraw(randomBits())) return *marker;
  }
}

}  // namespace

std::optional<std::int64_t> InteractionEventIdentity::markerFromDraw(std::uint64_t bits) {
  constexpr auto kMaximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A uniform value below the maximum (0 ... max - 1), plus one.
  const std::uint64_t below = bits & kMaximum;
  if (below == kMaximum) return std::nullopt;
  return static_cast<std::int64_t>(below) + 1;
}

std::int64_t InteractionEventIdentity::marker() {
  // Initialised once, thread-safely, on first use; read-only afterwards.
  static const std::int64_t value = drawMarker();
  return value;
}

EventPoster InteractionEventIdentity::poster(EventPoster post) {
  return [post = std::move(post)](SynthEvent event) {
    stamp(event);
    post(std::move(event));
  };
}

void InteractionEventIdentity::stamp(SynthEvent& event) {
  // Our record always keeps its user-data field, so the marker set here is the marker read back;
  // no event ever needs a marked source attached in its place.
  event.userData = marker();
}

void InteractionEventIdentity::tag(EventSource& source) { source.userData = marker(); }

bool InteractionEventIdentity::isOwnEvent(const SynthEvent& event) { return event.userData == marker(); }

}  // namespace orvelo
