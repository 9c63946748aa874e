#pragma once
// The bounded walk up the accessibility parent chain from a touched element: the roles met (leaf
// first), the subroles of groups and lists, the first cell, row and scroll area, and the window
// or application element that ended the walk. At most kMaxVisited elements are visited; the
// touched element's own owner is checked too.
//
// Generic over the element type so the walk can be tested on plain values; the collector walks
// accessibility elements (AXTouchSurfaceCollector::readHierarchy). Pure: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

struct TouchSurfaceHierarchy {
  static constexpr std::size_t kMaxVisited = 16;

  // Why the walk stopped.
  enum class Termination {
    windowReached,       // an "AXWindow" element; it is the snapshot's window
    applicationReached,  // an "AXApplication" element; it is the snapshot's application
    cycle,               // the chain came back to an element already visited
    ownerChanged,        // an element of another process (or the expected process is not a process)
    roleUnavailable,     // an element without a role
    parentUnavailable,   // an element without a parent
    depthLimit,          // kMaxVisited elements visited without reaching a window or application
  };

  template <typename Element>
  struct Snapshot {
    std::vector<std::string> roles;                   // leaf first
    std::vector<std::optional<std::string>> subroles;  // one per role; read only for groups and lists
    std::optional<Element> cell;
    std::optional<Element> row;
    std::optional<Element> window;
    std::optional<Element> scroll;
    std::optional<Element> application;
    Termination termination = Termination::depthLimit;
  };

  // What one element says of itself: its role and its parent, each possibly missing.
  template <typename Element>
  struct Node {
    std::optional<std::string> role;
    std::optional<Element> parent;
  };

  // Walks up from `from`. `owner(e)` gives the element's process (optional pid), `nodeInfo(e)`
  // gives std::expected<Node<Element>, E>, `subrole(e)` gives std::expected<optional text, E>,
  // `same(a, b)` says whether two handles name one element. A failure of nodeInfo or subrole ends
  // the walk and is passed on (the partial snapshot is lost).
  template <typename Element, typename Owner, typename NodeInfo, typename Subrole, typename Same>
  static auto collect(const Element& from, std::int32_t expectedPID, Owner&& owner, NodeInfo&& nodeInfo,
                      Subrole&& subrole, Same&& same)
      -> std::expected<Snapshot<Element>, typename std::invoke_result_t<NodeInfo&, const Element&>::error_type>;
};

template <>
struct EnumText<TouchSurfaceHierarchy::Termination> {
  using T = TouchSurfaceHierarchy::Termination;
  static constexpr std::array<std::pair<T, std::string_view>, 7> entries{{
      {T::windowReached, "windowReached"},
      {T::applicationReached, "applicationReached"},
      {T::cycle, "cycle"},
      {T::ownerChanged, "ownerChanged"},
      {T::roleUnavailable, "roleUnavailable"},
      {T::parentUnavailable, "parentUnavailable"},
      {T::depthLimit, "depthLimit"},
  }};
};

template <typename Element, typename Owner, typename NodeInfo, typename Subrole, typename Same>
auto TouchSurfaceHierarchy::collect(const Element& from, std::int32_t expectedPID, Owner&& owner,
                                    NodeInfo&& nodeInfo, Subrole&& subrole, Same&& same)
    -> std::expected<Snapshot<Element>, typename std::invoke_result_t<NodeInfo&, const Element&>::error_type> {
  Snapshot<Element> snapshot;
  if (expectedPID < 1) {
    snapshot.termination = Termination::ownerChanged;
    return snapshot;
  }
  snapshot.roles.reserve(kMaxVisited);
  snapshot.subroles.reserve(kMaxVisited);
  std::vector<Element> visited;
  visited.reserve(kMaxVisited);
  Element current = from;
  while (true) {
    if (visited.size() >= kMaxVisited) {
      snapshot.termination = Termination::depthLimit;
      return snapshot;
    }
    for (const auto& seen : visited) {
      if (same(current, seen)) {
        snapshot.termination = Termination::cycle;
        return snapshot;
      }
    }
    visited.push_back(current);
    const std::optional<std::int32_t> pid = owner(current);
    if (!pid || *pid != expectedPID) {
      snapshot.termination = Termination::ownerChanged;
      return snapshot;
    }
    auto node = nodeInfo(current);
    if (!node) return std::unexpected(std::move(node.error()));
    if (!node->role) {
      snapshot.termination = Termination::roleUnavailable;
      return snapshot;
    }
    const std::string& role = *node->role;
    snapshot.roles.push_back(role);
    if (role == "AXGroup" || role == "AXList") {
      auto read = subrole(current);
      if (!read) return std::unexpected(std::move(read.error()));
      snapshot.subroles.push_back(std::move(*read));
    } else {
      snapshot.subroles.push_back(std::nullopt);
    }
    if (role == "AXCell" && !snapshot.cell) snapshot.cell = current;
    if (role == "AXRow" && !snapshot.row) snapshot.row = current;
    if (role == "AXScrollArea" && !snapshot.scroll) snapshot.scroll = current;
    if (role == "AXWindow") {
      snapshot.window = current;
      snapshot.termination = Termination::windowReached;
      return snapshot;
    }
    if (role == "AXApplication") {
      snapshot.application = current;
      snapshot.termination = Termination::applicationReached;
      return snapshot;
    }
    if (!node->parent) {
      snapshot.termination = Termination::parentUnavailable;
      return snapshot;
    }
    current = std::move(*node->parent);
  }
}

}  // namespace orvelo
