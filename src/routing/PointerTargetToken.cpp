/*
 * Builds the token naming the display pointer output targets and decides when that target has
 * changed enough to reset pointer state. tokenValue turns each case of a selection's resolution
 * into a token case, adding the runtime display ID found at the resolved index in the topology.
 * shouldReset then compares two tokens and their optional output bounds.
 */
#include "routing/PointerTargetToken.h"

#include <algorithm>

namespace orvelo {
namespace {

// Answers the runtime ID only when topology.resolvedIndex accepts the index; otherwise none, so
// the token carries no runtime ID instead of indexing outside displays().
std::optional<std::uint32_t> runtimeIDAt(const DisplayTopology& topology, std::int64_t index) {
  const auto valid = topology.resolvedIndex(index);
  if (!valid) return std::nullopt;
  return topology.displays()[static_cast<std::size_t>(*valid)].runtimeID;
}

PointerTargetToken::Value tokenValue(const DisplayTopology& topology, const DisplayTargetResolution& resolution,
                                     const DisplayTargetSelection& selection) {
  using R = DisplayTargetResolution;
  using T = PointerTargetToken;
  return std::visit(
      [&](const auto& c) -> T::Value {
        using Case = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Case, R::MatchedIdentity>) {
          // A matched resolution with no selection identity has nothing to name, so it gives the
          // empty token.
          if (!selection.identity) return T::Empty{};
          const std::int64_t m = static_cast<std::int64_t>(topology.displaysWithIdentity(*selection.identity));
          // Several displays sharing the identity keep the index and match count, so which twin is
          // targeted is part of the token; a count of 0 or 1 gives UniqueIdentity.
          if (m > 1) return T::IdentityAtIndex{*selection.identity, c.index, m, runtimeIDAt(topology, c.index)};
          return T::UniqueIdentity{*selection.identity, runtimeIDAt(topology, c.index)};
        } else if constexpr (std::is_same_v<Case, R::LegacyIndex>) {
          if (!c.migrateTo) return T::LegacyIndex{c.index, runtimeIDAt(topology, c.index)};
          const std::int64_t m = static_cast<std::int64_t>(topology.displaysWithIdentity(*c.migrateTo));
          // Here only exactly one match gives UniqueIdentity; zero or several keep the index and
          // count.
          if (m == 1) return T::UniqueIdentity{*c.migrateTo, runtimeIDAt(topology, c.index)};
          return T::IdentityAtIndex{*c.migrateTo, c.index, m, runtimeIDAt(topology, c.index)};
        } else if constexpr (std::is_same_v<Case, R::IdentityAbsentPrimaryFallback>) {
          // Identity and runtime ID come from the topology's primary display, not from c.index;
          // both are none when there is no primary.
          const DisplayInfo* primary = topology.primary();
          return T::PrimaryFallback{primary ? primary->identity : std::nullopt, c.index,
                                    primary ? primary->runtimeID : std::nullopt};
        } else if constexpr (std::is_same_v<Case, R::AmbiguousIdentity>) {
          if (!selection.identity) return T::Empty{};
          return T::IdentityAtIndex{*selection.identity, c.index, c.matchCount, runtimeIDAt(topology, c.index)};
        } else {
          // Fails to compile if the resolution gains a case not handled above.
          static_assert(std::is_same_v<Case, R::None>);
          return T::Empty{};
        }
      },
      resolution.value());
}

}  // namespace

PointerTargetToken::PointerTargetToken(const DisplayTopology& topology, const DisplayTargetResolution& resolution,
                                       const DisplayTargetSelection& selection)
    : value_(tokenValue(topology, resolution, selection)) {}

bool PointerTargetToken::shouldReset(const PointerTargetToken& oldToken, const PointerTargetToken& newToken,
                                     const std::optional<Rect>& oldBounds, const std::optional<Rect>& newBounds) {
  if (!(oldToken == newToken)) return true;
  if (oldBounds.has_value() != newBounds.has_value()) return true;
  // Example: equal tokens, both bounds none gives false; none then some gives true at the check
  // above.
  return oldBounds && !(*oldBounds == *newBounds);
}

}  // namespace orvelo
