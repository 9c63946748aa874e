#pragma once
// Evidence counters saturate at their maximum instead of wrapping: a counter that has reached its
// limit keeps saying "at least this many", which stays true, where a wrapped one would lie.

#include <concepts>
#include <limits>

namespace orvelo {

template <std::unsigned_integral T>
constexpr T saturatingAdd(T a, T b) noexcept {
  const T max = std::numeric_limits<T>::max();
  return a > max - b ? max : static_cast<T>(a + b);
}

template <std::signed_integral T>
constexpr T saturatingAdd(T a, T b) noexcept {
  if (b > 0 && a > std::numeric_limits<T>::max() - b) return std::numeric_limits<T>::max();
  if (b < 0 && a < std::numeric_limits<T>::min() - b) return std::numeric_limits<T>::min();
  return static_cast<T>(a + b);
}

// Increments in place; returns false when the counter was already at its maximum.
template <std::integral T>
constexpr bool saturatingIncrement(T& counter) noexcept {
  if (counter == std::numeric_limits<T>::max()) return false;
  ++counter;
  return true;
}

template <std::unsigned_integral T>
constexpr T saturatingSub(T a, T b) noexcept {
  return a < b ? T{0} : static_cast<T>(a - b);
}

}  // namespace orvelo
