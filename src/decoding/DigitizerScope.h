#pragma once
// Which Digitizer collection encloses a HID element. A touchscreen's descriptor often declares X
// and Y more than once (a pen, a configuration collection, a mouse companion); only the axes whose
// nearest Digitizer collection is a Touch Screen or Finger collection describe the touch surface.
//
// The walks are generic over the node type (a HID element handle, a test node) and its identity,
// so the device layer can run them over live elements and tests over plain values. They never loop
// on a cyclic parent function: a node seen twice ends the walk, and so does the depth limit.

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "decoding/HidUsages.h"

namespace orvelo {

struct DigitizerScope {
  enum class Classification {
    preferredTouch,     // the nearest Digitizer collection is a Touch Screen or Finger collection
    nonTouchDigitizer,  // the nearest Digitizer collection is some other one (pen, touch pad, settings)
    none,               // no Digitizer collection encloses the node
  };

  // Touch Screen (0x0D/0x04) or Finger (0x0D/0x22).
  static constexpr bool isPreferredTouch(std::uint32_t usagePage, std::uint32_t usage) {
    return usagePage == hid::kPageDigitizer && (usage == hid::kUsageTouchScreen || usage == hid::kUsageFinger);
  }

  // What a collection with this usage says about the scope of what it encloses; nothing for a
  // collection outside the Digitizer page or without a usage.
  static constexpr std::optional<Classification> classifyCollection(std::uint32_t usagePage, std::uint32_t usage) {
    if (usagePage != hid::kPageDigitizer || usage == 0) return std::nullopt;
    return isPreferredTouch(usagePage, usage) ? Classification::preferredTouch : Classification::nonTouchDigitizer;
  }
};

namespace detail {
// Visits at most maxDepth ancestors of `start` (never `start` itself), stopping at the first node
// for which `visit` returns a value, at a node seen before, or where the parent chain ends.
template <class Node, class IdentityFn, class ParentFn, class VisitFn>
auto walkAncestors(const Node& start, IdentityFn&& identity, ParentFn&& parent, VisitFn&& visit,
                   std::int64_t maxDepth) -> std::invoke_result_t<VisitFn&, const Node&> {
  using Identity = std::decay_t<std::invoke_result_t<IdentityFn&, const Node&>>;
  if (maxDepth < 1) return std::nullopt;
  std::optional<Node> node = std::invoke(parent, start);
  std::unordered_set<Identity> visited;
  std::int64_t depth = 0;
  while (node && depth < maxDepth) {
    ++depth;
    if (!visited.insert(std::invoke(identity, *node)).second) return std::nullopt;
    if (auto result = std::invoke(visit, *node)) return result;
    node = std::invoke(parent, *node);
  }
  return std::nullopt;
}
}  // namespace detail

// The classification of the nearest classified ancestor of `start`, or `none` when there is none
// within maxDepth ancestors. `parent` returns std::optional<Node>, `classify` returns
// std::optional<DigitizerScope::Classification>.
template <class Node, class IdentityFn, class ParentFn, class ClassifyFn>
DigitizerScope::Classification classifyNearestDigitizerScope(const Node& start, IdentityFn&& identity, ParentFn&& parent,
                                                             ClassifyFn&& classify, std::int64_t maxDepth) {
  auto visit = [&](const Node& node) -> std::optional<DigitizerScope::Classification> {
    return std::invoke(classify, node);
  };
  return detail::walkAncestors(start, identity, parent, visit, maxDepth).value_or(DigitizerScope::Classification::none);
}

// The nearest ancestor of `start` (within maxDepth ancestors) for which `matches` holds.
template <class Node, class IdentityFn, class ParentFn, class MatchFn>
std::optional<Node> nearestMatchingAncestor(const Node& start, IdentityFn&& identity, ParentFn&& parent, MatchFn&& matches,
                                            std::int64_t maxDepth) {
  auto visit = [&](const Node& node) -> std::optional<Node> {
    if (std::invoke(matches, node)) return node;
    return std::nullopt;
  };
  return detail::walkAncestors(start, identity, parent, visit, maxDepth);
}

// The Finger collections among `nodes` that enclose at least one input node (within 64 levels),
// in the order of `nodes`. The device layer counts a touchscreen's contact slots with it.
template <class Node, class IdentityFn, class ParentFn, class FingerFn, class InputFn>
std::vector<Node> inputFingerCollections(std::span<const Node> nodes, IdentityFn&& identity, ParentFn&& parent,
                                         FingerFn&& isFinger, InputFn&& isInput) {
  constexpr std::int64_t kMaxDepth = 64;
  using Identity = std::decay_t<std::invoke_result_t<IdentityFn&, const Node&>>;
  std::unordered_set<Identity> withInput;
  for (const auto& node : nodes) {
    if (!std::invoke(isInput, node)) continue;
    if (auto finger = nearestMatchingAncestor(node, identity, parent, isFinger, kMaxDepth)) {
      withInput.insert(std::invoke(identity, *finger));
    }
  }
  std::vector<Node> result;
  for (const auto& node : nodes) {
    if (std::invoke(isFinger, node) && withInput.contains(std::invoke(identity, node))) result.push_back(node);
  }
  return result;
}

}  // namespace orvelo
