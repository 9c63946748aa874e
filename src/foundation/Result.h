#pragma once
// Error and enumeration conventions shared by every subsystem.
//
// Fallible operations return std::expected<T, E> where E is an error enumeration (or a small
// error struct that names what was wrong). Enumerations whose values reach logs, files or reports
// carry a fixed text per case; by convention that text equals the case name unless a stored
// format says otherwise. Each such enum declares its table once with EnumText<E> and gets
// toString / enumFromString for free.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvelo {

template <class T, class E>
using Expected = std::expected<T, E>;

// std::unexpected under our own name. A class (not an alias) so that `Unexpected(error)` deduces
// its type with clang too, which cannot deduce class template arguments through an alias.
template <class E>
struct Unexpected : std::unexpected<E> {
  using std::unexpected<E>::unexpected;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

// Specialise for an enumeration:
//   template <> struct EnumText<Color> {
//     static constexpr std::array<std::pair<Color, std::string_view>, 2> entries{{
//         {Color::red, "red"}, {Color::green, "green"}}};
//   };
template <class E>
struct EnumText;

template <class E>
concept TextEnum = requires { EnumText<E>::entries; };

// The fixed text of a value. A value outside the table (only reachable through a cast) yields
// an empty view rather than undefined behaviour.
template <TextEnum E>
constexpr std::string_view toString(E value) {
  for (const auto& [candidate, text] : EnumText<E>::entries) {
    if (candidate == value) return text;
  }
  return {};
}

// The case whose text equals `text` exactly (case-sensitive), or nothing.
template <TextEnum E>
constexpr std::optional<E> enumFromString(std::string_view text) {
  for (const auto& [candidate, entry] : EnumText<E>::entries) {
    if (entry == text) return candidate;
  }
  return std::nullopt;
}

// All cases in declaration order (for pickers, reports and exhaustive tests).
template <TextEnum E>
constexpr auto allCases() {
  std::array<E, EnumText<E>::entries.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = EnumText<E>::entries[i].first;
  return out;
}

}  // namespace orvelo
