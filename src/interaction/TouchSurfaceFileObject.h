#pragma once
// Finds the file object above a touched element in the file browser: the icon's group in the
// icon view and on the desktop, the row in the list view. It climbs a fixed chain of parent roles
// chosen by the surface profile and the touched role, checking each parent's process and role.
//
// Generic over the element type so it can be tested on plain values: the collector passes its
// accessibility readers, the file-object menu continuation its own. Any thread; it calls only
// the functions it is given.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

struct TouchSurfaceFileObject {
  // The file object for `from`, or none. `owner(e)` gives the element's process (optional pid);
  // `role(e)` gives std::expected<optional text, E>, `parent(e)` std::expected<optional
  // element, E>, `focused(e)` std::expected<optional bool, E>. A failing reader ends the search
  // and its failure is passed on. A list-view text field counts only when it reads as
  // unfocused: a focused one (or one whose focus is unknown) is being edited.
  template <typename Element, typename Owner, typename Role, typename Parent, typename Focused>
  static auto collect(const Element& from, std::optional<TouchInteractionSurfaceProfile> profile,
                      std::int32_t expectedPID, Owner&& owner, Role&& role, Parent&& parent, Focused&& focused)
      -> std::expected<std::optional<Element>, typename std::invoke_result_t<Role&, const Element&>::error_type>;

 private:
  static constexpr std::array<std::string_view, 1> kToGroup{"AXGroup"};
  static constexpr std::array<std::string_view, 2> kToRow{"AXCell", "AXRow"};
  static constexpr std::array<std::string_view, 1> kCellToRow{"AXRow"};
};

template <typename Element, typename Owner, typename Role, typename Parent, typename Focused>
auto TouchSurfaceFileObject::collect(const Element& from, std::optional<TouchInteractionSurfaceProfile> profile,
                                     std::int32_t expectedPID, Owner&& owner, Role&& role, Parent&& parent,
                                     Focused&& focused)
    -> std::expected<std::optional<Element>, typename std::invoke_result_t<Role&, const Element&>::error_type> {
  using P = TouchInteractionSurfaceProfile;
  const auto ownedHere = [&](const Element& element) {
    const std::optional<std::int32_t> pid = owner(element);
    return pid && *pid == expectedPID;
  };
  if (expectedPID < 1 || !ownedHere(from)) return std::nullopt;
  auto touched = role(from);
  if (!touched) return std::unexpected(std::move(touched.error()));
  if (!*touched || !profile) return std::nullopt;
  const std::string_view touchedRole = **touched;

  std::span<const std::string_view> climb;
  switch (*profile) {
    case P::finderIconView:
    case P::finderDesktop:
      if (touchedRole == "AXImage" || touchedRole == "AXStaticText") {
        climb = kToGroup;
      } else if (touchedRole != "AXGroup") {
        return std::nullopt;
      }
      break;
    case P::finderListView:
      if (touchedRole == "AXStaticText" || touchedRole == "AXImage") {
        climb = kToRow;
      } else if (touchedRole == "AXTextField") {
        auto isFocused = focused(from);
        if (!isFocused) return std::unexpected(std::move(isFocused.error()));
        if (!*isFocused || **isFocused) return std::nullopt;
        climb = kToRow;
      } else if (touchedRole == "AXCell") {
        climb = kCellToRow;
      } else {
        return std::nullopt;
      }
      break;
    case P::previewPDFBody:
    case P::genericScrollArea:
      return std::nullopt;
  }

  Element current = from;
  for (const std::string_view expected : climb) {
    auto next = parent(current);
    if (!next) return std::unexpected(std::move(next.error()));
    if (!*next || !ownedHere(**next)) return std::nullopt;
    auto nextRole = role(**next);
    if (!nextRole) return std::unexpected(std::move(nextRole.error()));
    if (!*nextRole || **nextRole != expected) return std::nullopt;
    current = std::move(**next);
  }
  return current;
}

}  // namespace orvelo
